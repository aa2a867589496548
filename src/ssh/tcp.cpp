/*
 * Turns "host:port" text into socket addresses and opens a TCP connection to one of them. resolve
 * takes IPv4 or bracketed IPv6 literals directly and otherwise asks getaddrinfo. connect_tcp tries
 * the addresses in order through connect_one, and all attempts share one deadline. Each attempt
 * connects non-blocking so poll can bound the wait. The socket is then switched back to blocking
 * with TCP_NODELAY set and returned as an owning Socket.
 */
#include "ssh/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "ssh/errors.h"

namespace lk::ssh {

namespace {

// The budget covers all addresses together: if the first address uses 12 s, the rest share the
// remaining 3 s.
constexpr auto kTcpBudget = std::chrono::seconds(15);

template <class Raw>
Address address_of(const Raw& raw) {
  Address address;
  // Copies the whole fixed-size sockaddr and records its size as the length later passed to
  // connect.
  std::memcpy(&address.storage, &raw, sizeof raw);
  address.length = sizeof raw;
  return address;
}

std::optional<Address> literal_address(std::string_view host, std::uint16_t port) {
  std::string text(host);
  if (sockaddr_in v4{}; inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return address_of(v4);
  }
  // IPv6 must be bracketed: "[::1]" is parsed as "::1". The size check rejects "[]".
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    std::string inner = text.substr(1, text.size() - 2);
    if (sockaddr_in6 v6{}; inet_pton(AF_INET6, inner.c_str(), &v6.sin6_addr) == 1) {
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(port);
      return address_of(v6);
    }
  }
  return std::nullopt;
}

// One address within what is left of the budget; the system's error text on failure.
Result<Socket> connect_one(const Address& address, std::chrono::steady_clock::time_point deadline) {
  // Non-blocking, so connect returns at once with EINPROGRESS and the wait below can be bounded by
  // poll. SOCK_CLOEXEC keeps the socket out of child processes.
  Socket socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd() < 0) return fail(system_error_text(errno));
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) !=
      0) {
    if (errno != EINPROGRESS) return fail(system_error_text(errno));
    for (;;) {
      // Rounding up means 0.4 ms left becomes a 1 ms poll rather than a zero-length one.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail("connection timed out");
      pollfd p{socket.fd(), POLLOUT, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      // An interrupted poll is retried with the remaining time recomputed.
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return fail(system_error_text(errno));
      if (ready == 0) return fail("connection timed out");
      break;
    }
    // Writability only says the attempt ended. SO_ERROR tells whether it succeeded, for example
    // ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return fail(system_error_text(error));
  }
  // The socket is returned in blocking mode once connected.
  int flags = ::fcntl(socket.fd(), F_GETFL);
  ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
  // Without it Nagle and delayed ACKs stall the handshake several times over.
  int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

}  // namespace

// The address text is split at its last colon: host before, port after.
Result<std::vector<Address>> resolve(const std::string& address_text) {
  // Splitting at the last colon keeps bracketed IPv6 whole: "[fe80::1]:22" gives host "[fe80::1]"
  // and port "22".
  auto colon = address_text.rfind(':');
  std::string host = address_text.substr(0, colon);
  std::string port = address_text.substr(colon + 1);
  // This number is used only for the literal path; getaddrinfo below gets the port text itself.
  auto port_number = static_cast<std::uint16_t>(std::strtoul(port.c_str(), nullptr, 10));
  if (auto literal = literal_address(host, port_number)) return std::vector<Address>{*literal};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means the cause is in errno. Other codes have their own text from gai_strerror.
    std::string cause = rc == EAI_SYSTEM ? system_error_text(errno) : ::gai_strerror(rc);
    return fail("Could not resolve " + address_text + ": " + cause);
  }
  std::vector<Address> addresses;
  // Every result is kept in resolver order, both IPv4 and IPv6 when AF_UNSPEC returns both.
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    Address address;
    std::memcpy(&address.storage, at->ai_addr, at->ai_addrlen);
    address.length = at->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) return fail("Could not resolve " + address_text + ": no address found");
  return addresses;
}

// Every address in turn, all within one 15 s budget; the last failure is reported.
Result<Socket> connect_tcp(const std::string& address_text, const std::vector<Address>& addresses) {
  auto deadline = std::chrono::steady_clock::now() + kTcpBudget;
  // This text is reported as it is only when the address list is empty and the loop never runs.
  std::string last_error = "connection timed out";
  for (const auto& address : addresses) {
    auto socket = connect_one(address, deadline);
    if (socket) return std::move(socket).value();
    last_error = std::move(socket).error();
    // Once the deadline has passed after a failure, the remaining addresses are not tried.
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return fail("TCP connection to " + address_text + " failed: " + last_error);
}

}  // namespace lk::ssh
