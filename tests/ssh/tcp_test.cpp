// Resolving the address text and trying every address in turn.
#include "ssh/tcp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "support/ssh_fixture.h"

namespace lk::ssh {
namespace {

// A bracketed IPv6 literal is parsed directly. Text that is not a literal socket address goes
// through name resolution, with the port split off after the last colon, so "::1:22" still yields
// an IPv6 address.
TEST(Resolve, LiteralsAndNames) {
  struct Case {
    std::string text;
    int family;
  } cases[] = {
      {"127.0.0.1:22", AF_INET},
      {"[::1]:2222", AF_INET6},
      {"::1:22", AF_INET6},  // not a literal socket address: resolved, port after the last colon
  };
  for (const auto& c : cases) {
    auto addresses = resolve(c.text);
    ASSERT_TRUE(addresses.ok()) << c.text << ": " << addresses.error();
    ASSERT_FALSE(addresses->empty());
    EXPECT_EQ(addresses->front().storage.ss_family, c.family) << c.text;
  }
  auto bad = resolve("name with blanks.invalid:22");
  ASSERT_FALSE(bad.ok());
  // A failed lookup starts its message with the original text; only that prefix is pinned, and the
  // resolver's own words follow it.
  EXPECT_EQ(bad.error().rfind("Could not resolve name with blanks.invalid:22: ", 0), 0u)
      << bad.error();
}

// Builds a single loopback Address for a port and throws if resolution fails, which ends the
// calling test as a failure.
Address loopback(std::uint16_t port) {
  auto addresses = resolve("127.0.0.1:" + std::to_string(port));
  if (!addresses) throw std::runtime_error(addresses.error());
  return addresses->front();
}

// The first address refuses the connection, so connect_tcp must move on to the next one. Reading
// the 8-byte "SSH-2.0-" banner proves the socket actually reached the server behind the relay.
TEST(ConnectTcp, TriesEveryAddressInTurn) {
  test::ClosedPort closed;
  test::HeldRelay relay(test::SshFixture::get().port());
  relay.release();
  auto socket = connect_tcp("several:22", {loopback(closed.port), loopback(relay.port())});
  ASSERT_TRUE(socket.ok()) << socket.error();
  // The second address answered: the server's banner arrives.
  pollfd p{socket->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char banner[8];
  ASSERT_EQ(::read(socket->fd(), banner, sizeof banner), 8);
  EXPECT_EQ(std::string(banner, 8), "SSH-2.0-");
}

// When every address fails, the error names the label passed in, not either address, and carries
// the OS error of the last attempt.
TEST(ConnectTcp, ReportsTheLastFailure) {
  test::ClosedPort first, second;
  auto socket = connect_tcp("several:22", {loopback(first.port), loopback(second.port)});
  ASSERT_FALSE(socket.ok());
  EXPECT_EQ(socket.error(),
            "TCP connection to several:22 failed: Connection refused (os error 111)");
}

}  // namespace
}  // namespace lk::ssh
