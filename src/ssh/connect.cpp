#include "ssh/connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "json/utf8.h"
#include "ssh/errors.h"
#include "ssh/known_hosts.h"

namespace lk::ssh {

namespace {

constexpr auto kTcpBudget = std::chrono::seconds(15);

// OpenSSH's order; libssh2's own puts ECDSA first and so misses a recorded
// ed25519 key. Types recorded for the host come before these.
constexpr std::string_view kHostKeyOrder[] = {
    "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "ssh-rsa"};

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

template <class Raw>
Address address_of(const Raw& raw) {
  Address address;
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

// The address text is split at its last colon: host before, port after.
Result<std::vector<Address>> resolve(const std::string& address_text) {
  auto colon = address_text.rfind(':');
  std::string host = address_text.substr(0, colon);
  std::string port = address_text.substr(colon + 1);
  auto port_number = static_cast<std::uint16_t>(std::strtoul(port.c_str(), nullptr, 10));
  if (auto literal = literal_address(host, port_number)) return std::vector<Address>{*literal};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    std::string cause = rc == EAI_SYSTEM ? system_error_text(errno) : ::gai_strerror(rc);
    return fail("Could not resolve " + address_text + ": " + cause);
  }
  std::vector<Address> addresses;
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

// One address within what is left of the budget; the system's error text on failure.
Result<Socket> connect_one(const Address& address, std::chrono::steady_clock::time_point deadline) {
  Socket socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd() < 0) return fail(system_error_text(errno));
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) !=
      0) {
    if (errno != EINPROGRESS) return fail(system_error_text(errno));
    for (;;) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail("connection timed out");
      pollfd p{socket.fd(), POLLOUT, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return fail(system_error_text(errno));
      if (ready == 0) return fail("connection timed out");
      break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return fail(system_error_text(error));
  }
  int flags = ::fcntl(socket.fd(), F_GETFL);
  ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
  // Without it Nagle and delayed ACKs stall the handshake several times over.
  int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

// Every address in turn, all within one 15 s budget; the last failure is reported.
Result<Socket> connect_tcp(const std::string& address_text, const std::vector<Address>& addresses) {
  auto deadline = std::chrono::steady_clock::now() + kTcpBudget;
  std::string last_error = "connection timed out";
  for (const auto& address : addresses) {
    auto socket = connect_one(address, deadline);
    if (socket) return std::move(socket).value();
    last_error = std::move(socket).error();
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return fail("TCP connection to " + address_text + " failed: " + last_error);
}

std::string host_key_preference(const std::vector<std::string>& recorded) {
  std::vector<std::string> order;
  for (const auto& type : recorded) {
    if (std::find(std::begin(kHostKeyOrder), std::end(kHostKeyOrder), type) !=
        std::end(kHostKeyOrder)) {
      order.push_back(type);
    }
  }
  for (auto type : kHostKeyOrder) {
    if (std::find(order.begin(), order.end(), type) == order.end()) order.emplace_back(type);
  }
  std::string text;
  for (const auto& type : order) {
    if (!text.empty()) text += ',';
    text += type;
  }
  return text;
}

// The known-hosts files as read before the handshake; a read failure is kept
// and reported as the host-key failure, after the handshake.
struct KnownHostsRead {
  std::vector<KnownHostsFile> files;
  std::optional<std::filesystem::path> user_file;
  std::optional<std::string> error;
};

KnownHostsRead read_known_hosts_files() {
  KnownHostsRead read;
  read.user_file = user_known_hosts_path();
  std::vector<std::filesystem::path> paths;
  if (read.user_file) paths.push_back(*read.user_file);
  paths.push_back(system_known_hosts_path());
  for (const auto& path : paths) {
    auto file = read_known_hosts(path);
    if (!file) {
      if (!read.error) read.error = std::move(file).error();
      continue;
    }
    read.files.push_back(std::move(file).value());
  }
  return read;
}

Status verify_host_key(const Session& session, const std::string& address_text,
                       const std::string& name, const KnownHostsRead& known,
                       UnknownHostKey unknown) {
  std::string prefix = "Host key verification failed for " + address_text + ": ";
  if (known.error) return fail(prefix + *known.error);
  std::size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session.raw(), &length, &type);
  if (key == nullptr || length == 0) return fail(prefix + "the server sent no host key");
  std::string_view blob(key, length);
  std::string key_type = key_type_of_blob(blob);
  std::string what = "the server's " + key_type + " key " + sha256_fingerprint(blob);

  auto verdict = check_host_key(known.files, name, blob);
  if (verdict.kind == HostKeyVerdict::unknown && unknown == UnknownHostKey::record) {
    if (!known.user_file) return fail(prefix + "cannot record " + what + ": HOME is not set");
    auto recorded = record_host_key(*known.user_file, name, key_type, blob);
    if (!recorded)
      return fail(prefix + "cannot record " + what + ": " + std::move(recorded).error());
    verdict = *recorded;
  }
  switch (verdict.kind) {
    case HostKeyVerdict::known:
      return {};
    case HostKeyVerdict::revoked:
      return fail(prefix + what + " is marked revoked in " + verdict.file.string());
    case HostKeyVerdict::changed:
      return fail(prefix + what + " does not match the key recorded for " + name + " in " +
                  verdict.file.string() +
                  " (the host key has changed, or someone is intercepting the connection)");
    case HostKeyVerdict::unknown:
      break;
  }
  std::string file =
      known.user_file ? known.user_file->string() : std::string("~/.ssh/known_hosts");
  return fail(prefix + what + " is not recorded in " + file +
              "; connect to the server first to check and record its key");
}

bool only_white_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

Status authenticate(const Session& session, const ConnectionParams& params) {
  LIBSSH2_SESSION* raw = session.raw();
  const std::string& user = params.username;
  auto user_length = static_cast<unsigned int>(user.size());
  const char* passphrase = params.keyPassphrase ? params.keyPassphrase->c_str() : nullptr;
  switch (params.authMethod) {
    case AuthMethod::keyFile: {
      if (!params.keyPath || params.keyPath->empty()) {
        return fail("A private key path is required for key-file authentication");
      }
      std::string path = expand_home(*params.keyPath);
      int rc = libssh2_userauth_publickey_fromfile_ex(raw, user.data(), user_length, nullptr,
                                                      path.c_str(), passphrase);
      if (rc != 0) return fail("Key authentication failed: " + session.error_text(rc));
      break;
    }
    case AuthMethod::password: {
      if (!params.password) return fail("A password is required for password authentication");
      const std::string& password = *params.password;
      int rc = libssh2_userauth_password_ex(raw, user.data(), user_length, password.data(),
                                            static_cast<unsigned int>(password.size()), nullptr);
      if (rc != 0) return fail("Password authentication failed: " + session.error_text(rc));
      break;
    }
    case AuthMethod::keyText: {
      if (!params.keyText || only_white_space(*params.keyText)) {
        return fail("Private key contents are required for pasted-key authentication");
      }
      const std::string& key = *params.keyText;
      int rc = libssh2_userauth_publickey_frommemory(raw, user.data(), user.size(), nullptr, 0,
                                                     key.data(), key.size(), passphrase);
      if (rc != 0) return fail("Key authentication failed: " + session.error_text(rc));
      break;
    }
  }
  if (libssh2_userauth_authenticated(raw) == 0) return fail("Authentication failed");
  return {};
}

}  // namespace

std::string expand_home(std::string_view path) {
  if (path.size() >= 2 && path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && utf8::is_valid(home)) {
      std::string expanded(home);
      expanded += '/';
      expanded += path.substr(2);
      return expanded;
    }
  }
  return std::string(path);
}

Result<Session> connect(const ConnectionParams& params, UnknownHostKey unknown) {
  std::string address_text = params.host + ":" + std::to_string(params.port);
  auto addresses = LK_TRY(resolve(address_text));
  auto socket = LK_TRY(connect_tcp(address_text, addresses));
  int fd = socket.fd();
  auto session = LK_TRY(Session::create(std::move(socket)));
  session.set_timeout(kConnectTimeoutMs);

  std::string name = known_hosts_name(params.host, params.port);
  auto known = read_known_hosts_files();
  std::string preference = host_key_preference(recorded_key_types(known.files, name));
  libssh2_session_method_pref(session.raw(), LIBSSH2_METHOD_HOSTKEY, preference.c_str());

  int rc = libssh2_session_handshake(session.raw(), fd);
  if (rc != 0) return fail("SSH handshake failed: " + session.error_text(rc));
  LK_CHECK(verify_host_key(session, address_text, name, known, unknown));
  LK_CHECK(authenticate(session, params));
  return session;
}

}  // namespace lk::ssh
