// connect against the private sshd: every way of logging in, the order of the
// credential checks, and the host-key decisions.
#include "ssh/connect.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>

#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace lk::ssh {
namespace {

using test::ScopedHome;
using test::SshFixture;

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A user name no other test uses: an authentication attempt with it leaves
// "Invalid user {name}" in the sshd log, so its absence proves none was made.
std::string probe_user() {
  std::random_device random;
  return "larkspan-probe-" + std::to_string(random()) + std::to_string(random());
}

class Connect : public ::testing::Test {
 protected:
  const SshFixture& fx = SshFixture::get();
  ScopedHome home{fx.home()};
};

TEST_F(Connect, KeyMatrix) {
  enum class Phrase { none, right, wrong };
  for (std::string key : {"ed25519", "ecdsa_pem", "ecdsa_pkcs8"}) {
    for (bool pasted : {false, true}) {
      for (Phrase phrase : {Phrase::none, Phrase::right, Phrase::wrong}) {
        std::string name = phrase == Phrase::none ? key : key + "_enc";
        auto params = pasted ? fx.pasted_key_params(name) : fx.key_params(name);
        if (phrase == Phrase::wrong) params.keyPassphrase = "not the phrase";
        auto session = connect(params);
        std::string label = name + (pasted ? " pasted" : " file") +
                            (phrase == Phrase::wrong ? " wrong passphrase" : "");
        if (phrase == Phrase::wrong) {
          ASSERT_FALSE(session.ok()) << label;
          EXPECT_TRUE(starts_with(session.error(), "Key authentication failed: [Session(-"))
              << label << ": " << session.error();
        } else {
          EXPECT_TRUE(session.ok()) << label << ": " << session.error();
        }
      }
    }
  }
}

TEST_F(Connect, RsaKeysNeedAServerThatAcceptsSshRsa) {
  auto params = fx.key_params("rsa");
  auto refused = connect(params);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(starts_with(refused.error(), "Key authentication failed: [Session(-18)] "))
      << refused.error();
  params.port = fx.rsa_port();
  auto accepted = connect(params);
  EXPECT_TRUE(accepted.ok()) << accepted.error();
}

TEST_F(Connect, PasswordLogin) {
  auto session = connect(fx.password_params());
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_TRUE(session->blocking());
  EXPECT_EQ(session->timeout(), kConnectTimeoutMs);

  for (std::string wrong : {"wrong password", ""}) {
    auto params = fx.password_params();
    params.password = wrong;
    auto refused = connect(params);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(starts_with(refused.error(), "Password authentication failed: [Session(-18)] "))
        << refused.error();
  }
}

TEST_F(Connect, RefusedKeysAndUnreadableFiles) {
  struct Case {
    ConnectionParams params;
    std::string prefix;
  };
  auto unauthorized = fx.key_params("unauthorized");
  auto missing = fx.key_params();
  missing.keyPath = "/nonexistent/id_ed25519";
  auto garbage = fx.pasted_key_params();
  garbage.keyText = "  \n-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n";
  Case cases[] = {
      {unauthorized, "Key authentication failed: [Session(-18)] "},
      {missing, "Key authentication failed: [Session(-16)] "},
      {garbage, "Key authentication failed: [Session("},
  };
  for (const auto& c : cases) {
    auto session = connect(c.params);
    ASSERT_FALSE(session.ok());
    EXPECT_TRUE(starts_with(session.error(), c.prefix)) << session.error();
  }
}

TEST_F(Connect, MissingCredentialsAreCheckedAfterTcpAndHandshake) {
  auto no_path = fx.key_params();
  no_path.keyPath.reset();
  auto empty_path = fx.key_params();
  empty_path.keyPath = "";
  auto no_password = fx.password_params();
  no_password.password.reset();
  auto blank_key = fx.pasted_key_params();
  blank_key.keyText = " \n\t\r\n";
  auto no_key = fx.pasted_key_params();
  no_key.keyText.reset();
  struct Case {
    ConnectionParams params;
    std::string error;
  } cases[] = {
      {no_path, "A private key path is required for key-file authentication"},
      {empty_path, "A private key path is required for key-file authentication"},
      {no_password, "A password is required for password authentication"},
      {blank_key, "Private key contents are required for pasted-key authentication"},
      {no_key, "Private key contents are required for pasted-key authentication"},
  };
  test::ClosedPort closed;
  for (auto& c : cases) {
    auto reachable = connect(c.params);
    ASSERT_FALSE(reachable.ok());
    EXPECT_EQ(reachable.error(), c.error);
    // The same missing credential against a closed port: the TCP failure comes first.
    c.params.port = closed.port;
    auto unreachable = connect(c.params);
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error(), "TCP connection to 127.0.0.1:" + std::to_string(closed.port) +
                                       " failed: Connection refused (os error 111)");
  }
}

TEST_F(Connect, NotAnSshServerFailsTheHandshake) {
  test::HeldRelay relay(fx.port());
  relay.drop();  // accepts, then closes at once
  auto params = fx.password_params();
  params.port = relay.port();
  auto session = connect(params);
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(starts_with(session.error(), "SSH handshake failed: [Session(")) << session.error();
}

TEST_F(Connect, BracketedIpv6LiteralIsTakenAsIs) {
  // Nothing listens on ::1 here (the fixture is IPv4 only): the point is that
  // the text is not handed to the resolver.
  auto params = fx.password_params();
  params.host = "[::1]";
  auto session = connect(params);
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(starts_with(session.error(),
                          "TCP connection to [::1]:" + std::to_string(fx.port()) + " failed: "))
      << session.error();
}

TEST_F(Connect, UnresolvableNameSaysSo) {
  auto params = fx.password_params();
  params.host = "host name with blanks.invalid";
  auto session = connect(params);
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(starts_with(session.error(), "Could not resolve host name with blanks.invalid:" +
                                               std::to_string(fx.port()) + ": "))
      << session.error();
}

TEST(ExpandHome, Table) {
  test::TempDir dir;
  ScopedHome home(dir.path());
  std::string h = dir.path().string();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"~/.ssh/id_ed25519", h + "/.ssh/id_ed25519"},
      {"~/", h + "/"},
      {"~", "~"},
      {"~root/.ssh/id", "~root/.ssh/id"},
      {"/abs/~/x", "/abs/~/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_home(c.in), c.out) << c.in;
  ::unsetenv("HOME");
  EXPECT_EQ(expand_home("~/.ssh/id"), "~/.ssh/id");
}

// Host keys: each case gets a HOME of its own, since some write known_hosts.
class HostKeys : public ::testing::Test {
 protected:
  // A probe login that reaches authentication only if the host key passed.
  ConnectionParams probe(const std::string& user) {
    auto params = fx.password_params();
    params.username = user;
    return params;
  }
  void write_known_hosts(const std::string& text) {
    std::filesystem::create_directories(dir.path() / ".ssh");
    std::ofstream(dir.path() / ".ssh/known_hosts") << text;
  }
  std::string known_hosts() { return read_file(dir.path() / ".ssh/known_hosts"); }
  std::string name() { return "[127.0.0.1]:" + std::to_string(fx.port()); }
  bool attempted(const std::string& user) {
    return read_file(fx.log()).find("Invalid user " + user) != std::string::npos;
  }
  // sshd's privilege-separated child logs through its monitor, so the line
  // may land just after the client has its answer: wait for the file to change.
  bool attempted_soon(const std::string& user) {
    int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, fx.log().c_str(), IN_MODIFY);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = attempted(user);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 1000) > 0) {
        char events[4096];
        [[maybe_unused]] auto n = ::read(watch, events, sizeof events);
      }
      seen = attempted(user);
    }
    ::close(watch);
    return seen;
  }

  const SshFixture& fx = SshFixture::get();
  test::TempDir dir;
  ScopedHome home{dir.path()};
};

TEST_F(HostKeys, KnownKeyGoesOnToAuthentication) {
  fx.copy_home(dir.path());
  std::string user = probe_user();
  auto session = connect(probe(user));
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(starts_with(session.error(), "Password authentication failed: ")) << session.error();
  EXPECT_TRUE(attempted_soon(user));
}

TEST_F(HostKeys, OnlyTheEd25519KeyRecordedStillMatches) {
  write_known_hosts(name() + " " + fx.host_key_ed25519() + "\n");
  auto session = connect(fx.password_params());
  EXPECT_TRUE(session.ok()) << session.error();
}

TEST_F(HostKeys, OnlyTheEcdsaKeyRecordedStillMatches) {
  write_known_hosts(name() + " " + fx.host_key_ecdsa() + "\n");
  auto session = connect(fx.password_params());
  EXPECT_TRUE(session.ok()) << session.error();
}

TEST_F(HostKeys, HashedNameMatches) {
  // ssh-keygen -H turns the names into |1|salt|hash.
  write_known_hosts(name() + " " + fx.host_key_ed25519() + "\n");
  auto file = (dir.path() / ".ssh/known_hosts").string();
  ASSERT_EQ(std::system(("ssh-keygen -q -H -f '" + file + "' >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(known_hosts().find("127.0.0.1"), std::string::npos);
  auto session = connect(fx.password_params());
  EXPECT_TRUE(session.ok()) << session.error();
}

TEST_F(HostKeys, UnknownKeyIsRefusedWithoutAuthenticating) {
  std::string user = probe_user();
  auto session = connect(probe(user));  // no known_hosts at all
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(starts_with(session.error(), "Host key verification failed for 127.0.0.1:" +
                                               std::to_string(fx.port()) + ": "))
      << session.error();
  EXPECT_NE(session.error().find("connect to the server first"), std::string::npos);
  EXPECT_NE(session.error().find("SHA256:"), std::string::npos);
  EXPECT_FALSE(attempted(user));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".ssh/known_hosts"));
}

TEST_F(HostKeys, UnknownKeyIsRecordedWhenAsked) {
  write_known_hosts("# mine\nother.example ssh-ed25519 " + fx.host_key_ed25519().substr(12));
  auto first = connect(fx.password_params(), UnknownHostKey::record);
  ASSERT_TRUE(first.ok()) << first.error();
  std::string text = known_hosts();
  // One line appended after the file's own last line, which had no line feed.
  EXPECT_EQ(text, "# mine\nother.example ssh-ed25519 " + fx.host_key_ed25519().substr(12) + "\n" +
                      name() + " " + fx.host_key_ed25519() + "\n");
  // From now on the key is known, also to callers that refuse unknown keys.
  auto second = connect(fx.password_params());
  EXPECT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(known_hosts(), text);
}

TEST_F(HostKeys, RecordingCreatesAPrivateFile) {
  auto session = connect(fx.password_params(), UnknownHostKey::record);
  ASSERT_TRUE(session.ok()) << session.error();
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / ".ssh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir.path() / ".ssh/known_hosts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HostKeys, ChangedOrRevokedKeyIsRefusedWithoutAuthenticating) {
  // Another ed25519 key recorded for the name; the ECDSA key recorded as revoked.
  std::string other =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGJ1c3kgYmVlcyBtYWtlIGhvbmV5IGFsbCBkYXkgbG9u";
  auto file = (dir.path() / ".ssh/known_hosts").string();
  struct Case {
    std::string known_hosts, says;
  } cases[] = {
      {name() + " " + other + "\n",
       "does not match the key recorded for " + name() + " in " + file},
      {"@revoked * " + fx.host_key_ed25519() + "\n" + name() + " " + fx.host_key_ed25519() + "\n",
       "is marked revoked in " + file},
  };
  for (const auto& c : cases) {
    write_known_hosts(c.known_hosts);
    for (auto how : {UnknownHostKey::refuse, UnknownHostKey::record}) {
      std::string user = probe_user();
      auto session = connect(probe(user), how);
      ASSERT_FALSE(session.ok());
      const auto& error = session.error();
      EXPECT_TRUE(starts_with(error, "Host key verification failed for 127.0.0.1:")) << error;
      EXPECT_NE(error.find("ssh-ed25519 key SHA256:"), std::string::npos) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_FALSE(attempted(user));
      EXPECT_EQ(known_hosts(), c.known_hosts);  // nothing recorded
    }
  }
}

TEST_F(HostKeys, UnreadableFileRefuses) {
  std::filesystem::create_directories(dir.path() / ".ssh/known_hosts");  // a folder, not a file
  for (auto how : {UnknownHostKey::refuse, UnknownHostKey::record}) {
    auto session = connect(fx.password_params(), how);
    ASSERT_FALSE(session.ok());
    EXPECT_NE(session.error().find("could not read " + (dir.path() / ".ssh/known_hosts").string()),
              std::string::npos)
        << session.error();
  }
}

}  // namespace
}  // namespace lk::ssh
