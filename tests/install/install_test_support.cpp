/*
 * Helpers for the install queue tests. They build connection params for each fixture user and find
 * a port that refuses connections. SharedDir and Gate give a world-writable folder and a named
 * pipe that holds a remote command until the test opens it. trace turns one session's recorded
 * install events into short text lines. start_call runs a command on another thread so the test
 * can act while it blocks, and wait_for_output waits until a given output chunk has been sent.
 */
#include "install/install_test_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace lk::test {

nlohmann::json params_json(FixtureUser user, std::uint16_t port) {
  const SshFixture& fixture = SshFixture::get();
  // A port of 0 selects the fixture's own port.
  nlohmann::json params{{"host", fixture.host()}, {"port", port != 0 ? port : fixture.port()}};
  switch (user) {
    case FixtureUser::password:
      params["username"] = fixture.password_user();
      params["authMethod"] = "password";
      params["password"] = fixture.password_user_password();
      break;
    case FixtureUser::sudo:
      params["username"] = fixture.sudo_user();
      params["authMethod"] = "password";
      params["password"] = fixture.sudo_user_password();
      break;
    // This user logs in with a key, so its password travels only as sudoPassword.
    case FixtureUser::nopasswd_keyed:
      params["username"] = fixture.nopasswd_user();
      params["authMethod"] = "keyFile";
      params["keyPath"] = fixture.key("ed25519").string();
      params["sudoPassword"] = fixture.nopasswd_user_password();
      break;
  }
  return params;
}

ConnectionParams params_for(FixtureUser user, std::uint16_t port) {
  auto params = json::from_value<ConnectionParams>(params_json(user, port));
  // Bad params mean a broken test setup, so this throws instead of failing an assertion.
  if (!params) throw std::runtime_error("bad test params: " + params.error());
  return std::move(params).value();
}

std::string sudo_password_of(FixtureUser user) {
  const SshFixture& fixture = SshFixture::get();
  switch (user) {
    case FixtureUser::password:
      return fixture.password_user_password();
    case FixtureUser::sudo:
      return fixture.sudo_user_password();
    case FixtureUser::nopasswd_keyed:
      return fixture.nopasswd_user_password();
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

std::uint16_t closed_port() {
  // Binding with port 0 lets the system pick a free port, which getsockname then reads back.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  // Bound but never listening: connections to it are refused.
  std::uint16_t port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Full permissions let the fixture's users, who log in as other accounts, write their marker files
// here.
SharedDir::SharedDir() { std::filesystem::permissions(dir_.path(), std::filesystem::perms::all); }

Gate::Gate(const SharedDir& dir, const std::string& name) : path_(dir / name) {
  // The mode is set again below because mkfifo applies the umask.
  if (::mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  ::chmod(path_.c_str(), 0666);  // whatever the umask
}

std::string Gate::command(const std::string& ready) const {
  // Echoes the ready text first, then blocks in cat until a writer opens and closes the pipe,
  // giving cat end-of-file.
  return "echo " + ready + "; cat " + path_ + " >/dev/null";
}

void Gate::open() const {
  // Opening for writing blocks until the remote cat has opened the pipe for reading; closing it
  // then gives cat end-of-file.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the gate " + path_);
  ::close(fd);
}

std::vector<std::string> trace(const TestApp& app, const std::string& session_id) {
  std::vector<std::string> out;
  for (const RecordedEvent& event : app.events()) {
    auto payload = event.json();
    // Events of other sessions are skipped, so tests that share the app do not mix.
    if (payload.value("sessionId", "") != session_id) continue;
    std::string package = payload.value("packageId", "");
    if (event.name == "install-output") {
      // Output becomes, for example, "a install: step one\n"; the chunk keeps its own newline.
      out.push_back(package + " " + payload.value("phase", "") + ": " + payload.value("chunk", ""));
    } else if (event.name == "install-status") {
      std::string text = package + " = " + payload.value("status", "");
      // The detail appears in parentheses only when present, as in "a = failed (exit status 4)".
      if (payload.contains("detail")) text += " (" + payload["detail"].get<std::string>() + ")";
      out.push_back(text);
    }
  }
  return out;
}

bool wait_for_output(const TestApp& app, const std::string& chunk) {
  // The whole recorded list is scanned on each check, so a chunk sent before the wait began also
  // counts.
  return app.wait_for([&](const std::vector<RecordedEvent>& events) {
    for (const RecordedEvent& event : events) {
      if (event.name == "install-output" && event.json().value("chunk", "") == chunk) return true;
    }
    return false;
  });
}

std::future<CallResult> start_call(Harness& harness, const std::string& name,
                                   const nlohmann::json& args) {
  // The name and args text are copied into the lambda, while harness is held by reference and must
  // outlive the future.
  return std::async(std::launch::async,
                    [&harness, name, text = args.dump()] { return harness.call(name, text); });
}

nlohmann::json job(const std::string& package_id, const std::vector<std::string>& check,
                   const std::vector<std::string>& install, const std::vector<std::string>& verify,
                   const std::string& name) {
  // An empty name falls back to the package id, which is the name the check's skip message then
  // shows.
  return {{"packageId", package_id},
          {"name", name.empty() ? package_id : name},
          {"check", check},
          {"install", install},
          {"verify", verify}};
}

}  // namespace lk::test
