/*
 * Implements the test-side view of the SSH fixture and the loopback helpers declared in
 * ssh_fixture.h. SshFixture parses the fixture's KEY=value env file once per process and turns its
 * entries into ports, key paths, key text and ConnectionParams. ScopedHome swaps HOME for a scope,
 * and ClosedPort reserves a loopback port that refuses connections. HeldRelay runs one acceptor
 * thread that starts a worker per accepted connection; workers wait on a mutex-guarded mode and
 * condition variable until the test releases or drops them. An eventfd written by the destructor
 * wakes every poll so all threads can be joined.
 */
#include "support/ssh_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lk::test {

namespace {

// Parses KEY=value lines: a line with no = or with an empty key is skipped, a repeated key keeps
// its last value, and only the first = splits, so A=b=c maps A to b=c.
std::map<std::string, std::string, std::less<>> read_env_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read the ssh fixture's env file " + path.string() +
                             " (did ssh_fixture_start run?)");
  }
  std::map<std::string, std::string, std::less<>> values;
  std::string line;
  while (std::getline(in, line)) {
    // A value runs to the end of its line, unquoted.
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// std::stoi throws on text that does not start with a number and ignores trailing text, so 22x
// gives 22; 0 and anything above 65535 are rejected with the raw text.
std::uint16_t to_port(const std::string& text) {
  int value = std::stoi(text);
  if (value <= 0 || value > 65535) throw std::runtime_error("bad port in ssh fixture: " + text);
  return static_cast<std::uint16_t>(value);
}

// Appends strerror(errno), so it must run right after the failing call, before anything else can
// change errno.
[[noreturn]] void fail_errno(const char* what) {
  throw std::runtime_error(std::string("loopback socket: ") + what + ": " + std::strerror(errno));
}

// Resets fd to -1 after closing, so a second call on the same variable closes nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Returns -1 instead of throwing when socket or connect fails, so a relay worker whose target is
// down just closes its client.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies what is readable on `from` to `to`; false at end of stream or error.
bool pump(int from, int to) {
  // Reads once, at most 16384 bytes, and forwards all of it before returning, so each call moves
  // one read's worth.
  std::array<char, 16384> buffer;
  ssize_t n = ::read(from, buffer.data(), buffer.size());
  if (n <= 0) return false;
  for (ssize_t done = 0; done < n;) {
    // send can take only part of the buffer, so the loop resends the rest; MSG_NOSIGNAL turns a
    // closed peer into an error return instead of SIGPIPE ending the process.
    ssize_t w = ::send(to, buffer.data() + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += w;
  }
  return true;
}

}  // namespace

const SshFixture& SshFixture::get() {
  // A function-local static is built once, on the first call, even under concurrent calls; if the
  // lambda throws, the next call tries again, so each test that calls get fails with the reason.
  static const SshFixture fixture = [] {
    const char* path = std::getenv("LARKSPAN_SSH_FIXTURE");
    // An unset and an empty variable are treated alike.
    if (path == nullptr || *path == '\0') {
      throw std::runtime_error(
          "LARKSPAN_SSH_FIXTURE is not set: register this test with the ctest fixture \"ssh\" "
          "(lk_discover_ssh_tests or lk_use_ssh_fixture in tests/support/SshFixture.cmake)");
    }
    SshFixture made;
    made.values_ = read_env_file(path);
    return made;
  }();
  return fixture;
}

const std::string& SshFixture::value(std::string_view key) const {
  auto it = values_.find(key);
  // Throws instead of returning a default, so a mistyped key fails the test rather than passing an
  // empty value along.
  if (it == values_.end()) {
    throw std::runtime_error("the ssh fixture's env file has no " + std::string(key));
  }
  return it->second;
}

std::uint16_t SshFixture::port() const { return to_port(value("LK_SSH_PORT")); }
std::uint16_t SshFixture::rsa_port() const { return to_port(value("LK_SSH_RSA_PORT")); }

std::filesystem::path SshFixture::key(std::string_view name) const {
  std::string key = "LK_SSH_KEY_";
  // Upper-cases the name into the key, for example ecdsa_pem becomes LK_SSH_KEY_ECDSA_PEM; forced
  // is the one name mapped to a different key.
  for (char c : name) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "forced") key = "LK_SSH_KEY_FORCED_MISSING_OS_RELEASE";
  return value(key);
}

std::string SshFixture::key_text(std::string_view name) const {
  // Read in binary mode so the key text keeps its exact bytes and line ends.
  std::ifstream in(key(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture key " + std::string(name));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {
// Fills only host, port, user and auth method; the public builders then add the secret their
// method needs.
ConnectionParams params_for(const SshFixture& fx, std::string user, AuthMethod method) {
  ConnectionParams params;
  params.host = fx.host();
  params.port = fx.port();
  params.username = std::move(user);
  params.authMethod = method;
  return params;
}
}  // namespace

ConnectionParams SshFixture::password_params() const {
  auto params = params_for(*this, password_user(), AuthMethod::password);
  params.password = password_user_password();
  return params;
}

ConnectionParams SshFixture::key_params(std::string_view name) const {
  auto params = params_for(*this, key_user(), AuthMethod::keyFile);
  params.keyPath = key(name).string();
  // Names ending in _enc are the passphrase-protected keys, so they also get key_passphrase().
  if (name.ends_with("_enc")) params.keyPassphrase = key_passphrase();
  return params;
}

ConnectionParams SshFixture::pasted_key_params(std::string_view name) const {
  auto params = params_for(*this, key_user(), AuthMethod::keyText);
  params.keyText = key_text(name);
  if (name.ends_with("_enc")) params.keyPassphrase = key_passphrase();
  return params;
}

ConnectionParams SshFixture::sudo_params() const {
  auto params = params_for(*this, sudo_user(), AuthMethod::password);
  params.password = sudo_user_password();
  return params;
}

ConnectionParams SshFixture::nopasswd_params() const {
  auto params = params_for(*this, nopasswd_user(), AuthMethod::keyFile);
  // The NOPASSWD user logs in with the ed25519 key file, not a password.
  params.keyPath = key("ed25519").string();
  return params;
}

std::vector<std::string> SshFixture::openssh_options(const std::filesystem::path& identity) const {
  return {"-F", "/dev/null",
          "-o", "BatchMode=yes",
          "-o", "StrictHostKeyChecking=yes",
          "-o", "UserKnownHostsFile=" + (home() / ".ssh/known_hosts").string(),
          "-o", "KexAlgorithms=curve25519-sha256",
          "-o", "HostKeyAlgorithms=ssh-ed25519",
          "-o", "Ciphers=aes128-ctr",
          "-o", "MACs=hmac-sha2-256",
          "-o", "IdentitiesOnly=yes",
          "-i", identity.string()};
}

void SshFixture::copy_home(const std::filesystem::path& to) const {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  // overwrite_existing lets the copy go into a directory that already holds some of the same
  // files.
  fs::copy(home(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

ScopedHome::ScopedHome(const std::filesystem::path& home) {
  // Records whether HOME existed, so the destructor can unset it rather than set it empty.
  if (const char* old = std::getenv("HOME")) {
    old_ = old;
    had_old_ = true;
  }
  ::setenv("HOME", home.c_str(), 1);
}

ScopedHome::~ScopedHome() {
  if (had_old_) {
    ::setenv("HOME", old_.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// With sin_port left 0 by the zero-initialised address, bind picks a free port, which getsockname
// then reads; the socket never listens, so connects to it are refused while the fd holds the port.
ClosedPort::ClosedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail_errno("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail_errno("bind");
  }
  port = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() { close_fd(fd_); }

HeldRelay::HeldRelay(std::uint16_t target_port) : target_port_(target_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail_errno("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail_errno("bind");
  // Port 0 again lets bind pick the port; the backlog of 64 lets many clients queue while
  // accept_loop hands each to a worker.
  if (::listen(listener_, 64) != 0) fail_errno("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail_errno("getsockname");
  }
  port_ = ntohs(addr.sin_port);
  // The eventfd starts at zero and only the destructor writes it; since nothing reads it, it stays
  // readable, so every poll that includes it wakes.
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) fail_errno("eventfd");
  // Started last, once every fd it polls is open.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HeldRelay::~HeldRelay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  std::uint64_t one = 1;
  // Wakes the acceptor and every worker blocked in poll.
  [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  // The acceptor is joined before the workers because it appends to workers_; once it has returned
  // the vector no longer changes and can be walked without the lock.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  close_fd(listener_);
  close_fd(stop_fd_);
}

std::size_t HeldRelay::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool HeldRelay::wait_accepted(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate handles spurious wakes and a count already reached; the result is false on
  // timeout.
  return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

void HeldRelay::release() {
  {
    std::lock_guard lock(mutex_);
    // Only workers still waiting in serve read the mode; a connection already relaying or closed
    // is not affected.
    mode_ = Mode::relay;
  }
  changed_.notify_all();
}

void HeldRelay::drop() {
  {
    std::lock_guard lock(mutex_);
    mode_ = Mode::drop;
  }
  changed_.notify_all();
}

void HeldRelay::accept_loop() {
  for (;;) {
    // Polls the listener together with the stop eventfd so shutdown does not wait for another
    // connection.
    std::array<pollfd, 2> fds{{{listener_, POLLIN, 0}, {stop_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked before accepting, so a pending connection is not taken once the destructor
    // has signalled.
    if (fds[1].revents != 0) return;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop keeps listening.
    if (client < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Counted and given its worker under the lock; the notify after it wakes wait_accepted.
      ++accepted_;
      workers_.emplace_back([this, client] { serve(client); });
    }
    changed_.notify_all();
  }
}

void HeldRelay::serve(int client) {
  Mode mode;
  {
    std::unique_lock lock(mutex_);
    // Blocks while the mode is hold; shutdown counts as drop, so a held client is closed rather
    // than relayed.
    changed_.wait(lock, [&] { return stopping_ || mode_ != Mode::hold; });
    mode = stopping_ ? Mode::drop : mode_;
  }
  // A target that cannot be connected gives -1, which skips the loop and closes the client.
  int target = mode == Mode::relay ? connect_loopback(target_port_) : -1;
  while (target >= 0) {
    std::array<pollfd, 3> fds{{{client, POLLIN, 0}, {target, POLLIN, 0}, {stop_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop eventfd ends the relay before any pending data is pumped.
    if (fds[2].revents != 0) break;
    // End of stream or an error on either side ends the relay, after which both sockets are
    // closed.
    if (fds[0].revents != 0 && !pump(client, target)) break;
    if (fds[1].revents != 0 && !pump(target, client)) break;
  }
  close_fd(target);
  close_fd(client);
}

}  // namespace lk::test
