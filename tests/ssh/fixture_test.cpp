// The fixture itself: the relay must really hold a connection (no banner
// arrives) until released, and must drop connections when told to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/ssh_fixture.h"

namespace lk::test {
namespace {

// A connected loopback socket, closed on destruction.
struct Client {
  explicit Client(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd); }
  // Reads what arrives within `ms`; "" on time-out, "<eof>" at end of stream.
  std::string read_within(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return "";
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    return n <= 0 ? "<eof>" : std::string(buf, static_cast<std::size_t>(n));
  }
  int fd = -1;
  bool connected = false;
};

TEST(SshFixture, RelayHoldsUntilReleasedThenPassesTheBanner) {
  const auto& fx = SshFixture::get();
  HeldRelay relay(fx.port());
  Client client(relay.port());
  ASSERT_TRUE(client.connected);
  ASSERT_TRUE(relay.wait_accepted(1));
  // Held: the sshd has not even seen the connection, so nothing can arrive.
  EXPECT_EQ(client.read_within(200), "");
  relay.release();
  EXPECT_EQ(client.read_within(10000).substr(0, 8), "SSH-2.0-");
  // Connections made after the release pass at once.
  Client later(relay.port());
  EXPECT_EQ(later.read_within(10000).substr(0, 8), "SSH-2.0-");
}

TEST(SshFixture, RelayDropClosesHeldConnections) {
  const auto& fx = SshFixture::get();
  HeldRelay relay(fx.port());
  Client client(relay.port());
  ASSERT_TRUE(relay.wait_accepted(1));
  relay.drop();
  EXPECT_EQ(client.read_within(10000), "<eof>");
}

TEST(SshFixture, EnvFileNamesEveryKeyAndUser) {
  const auto& fx = SshFixture::get();
  EXPECT_NE(fx.port(), fx.rsa_port());
  for (const char* name : {"ed25519", "ed25519_enc", "ecdsa_pem", "ecdsa_pem_enc", "ecdsa_pkcs8",
                           "ecdsa_pkcs8_enc", "rsa", "forced", "unauthorized"}) {
    EXPECT_NE(fx.key_text(name).find("PRIVATE KEY"), std::string::npos) << name;
  }
  EXPECT_NE(fx.sudo_user_password().find('\''), std::string::npos);
  EXPECT_NE(fx.sudo_user_password().find(' '), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(fx.home() / ".ssh/known_hosts"));
}

}  // namespace
}  // namespace lk::test
