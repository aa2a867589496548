// Terminals against the private sshd, through the dispatcher and the
// in-process event sink, as the front end uses them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/ssh_fixture.h"
#include "support/test_app.h"
#include "terminal/loopback.h"
#include "terminal/registry.h"
#include "terminal/transcript.h"

namespace lk::test {
namespace {

using nlohmann::json;

// Wide enough that no command line of these tests wraps.
constexpr int kWide = 200;

json password_params(std::uint16_t port, const std::string& password) {
  const auto& fx = SshFixture::get();
  return {{"host", fx.host()},
          {"port", port},
          {"username", fx.password_user()},
          {"authMethod", "password"},
          {"password", password}};
}

json key_params(const std::string& key_name) {
  const auto& fx = SshFixture::get();
  return {{"host", fx.host()},
          {"port", fx.port()},
          {"username", fx.key_user()},
          {"authMethod", "keyFile"},
          {"keyPath", fx.key(key_name).string()}};
}

json good_params() {
  const auto& fx = SshFixture::get();
  return password_params(fx.port(), fx.password_user_password());
}

// A HOME whose known_hosts also holds the fixture's host key for a relay's
// port, so a connection through the relay verifies like a direct one.
class RelayHome {
 public:
  explicit RelayHome(std::uint16_t port) {
    const auto& fx = SshFixture::get();
    fx.copy_home(dir_.path());
    std::ofstream(dir_.path() / ".ssh/known_hosts", std::ios::app)
        << "[" << fx.host() << "]:" << port << " " << fx.host_key_ed25519() << "\n";
    home_.emplace(dir_.path());
  }

 private:
  TempDir dir_;
  std::optional<ScopedHome> home_;
};

class TerminalSession : public ::testing::Test {
 protected:
  TerminalSession() : home_(SshFixture::get().home()) {}

  CallResult open(const std::string& session, const json& params, int cols = kWide, int rows = 24) {
    json args = {{"sessionId", session}, {"params", params}, {"cols", cols}, {"rows", rows}};
    return h_.call("open_terminal", args.dump());
  }
  CallResult write(const std::string& session, const std::string& data) {
    return h_.call("write_terminal", json{{"sessionId", session}, {"data", data}}.dump());
  }
  CallResult resize(const std::string& session, int cols, int rows) {
    return h_.call("resize_terminal",
                   json{{"sessionId", session}, {"cols", cols}, {"rows", rows}}.dump());
  }
  CallResult close(const std::string& session) {
    return h_.call("close_terminal", json{{"sessionId", session}}.dump());
  }

  // Opens a shell and waits until it runs commands.
  void open_ready(const std::string& session, Transcript& t, int cols = kWide, int rows = 24) {
    ASSERT_TRUE(open(session, good_params(), cols, rows).ok);
    ASSERT_TRUE(write(session, "echo ready-$((40+2))\r").ok);
    ASSERT_TRUE(t.wait_output("ready-42")) << t.output();
  }

  // Closes the shell and checks that its one `terminal-closed` came last.
  void close_and_check(const std::string& session, Transcript& t) {
    ASSERT_TRUE(close(session).ok);
    ASSERT_TRUE(t.wait_closed());
    EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"closed"});
    EXPECT_EQ(t.output_after_close(), 0u);
  }

  void paste_and_check(const std::string& session, const json& params);

  ScopedHome home_;
  Harness h_;  // its event sink outlives the test's terminals, which all end
};

TEST_F(TerminalSession, CommandOutputComesBack) {
  Transcript t(h_.app, "echo");
  open_ready("echo", t);
  std::size_t from = t.output().size();
  ASSERT_TRUE(write("echo", "echo $((6*7))-ok\r").ok);
  EXPECT_TRUE(t.wait_output("42-ok", from)) << t.output();
  close_and_check("echo", t);
}

TEST_F(TerminalSession, PtyHasTheOpenedSizeAndFollowsResizes) {
  Transcript t(h_.app, "size");
  open_ready("size", t, 80, 24);
  struct Step {
    int cols;
    int rows;
    const char* expected;
  };
  for (const Step& step : {Step{0, 0, "24 80\r\n"}, Step{132, 50, "50 132\r\n"}}) {
    std::size_t from = t.output().size();
    if (step.cols != 0) {
      ASSERT_TRUE(resize("size", step.cols, step.rows).ok);
    }
    ASSERT_TRUE(write("size", "stty size\r").ok);
    EXPECT_TRUE(t.wait_output(step.expected, from)) << t.output().substr(from);
  }
  close_and_check("size", t);
}

TEST_F(TerminalSession, EveryEndHasItsReasonAndOneClosedEventLast) {
  const auto& fx = SshFixture::get();
  ClosedPort closed;
  const std::uint16_t refused_port = closed.port;
  struct Case {
    const char* session;
    json params;
    // What the test does once the open has answered (for working shells).
    std::function<void(Transcript&)> act;
    // The reason, or its beginning where the library's text follows.
    std::string reason;
    bool reason_is_prefix;
    // The red line shows this text (empty: no red line at all).
    std::string red_text_prefix;
  };
  const std::string tcp_reason = "TCP connection to 127.0.0.1:" + std::to_string(refused_port) +
                                 " failed: Connection refused (os error 111)";
  const Case cases[] = {
      {"end-close", good_params(), [this](Transcript&) { close("end-close"); }, "closed", false,
       ""},
      {"end-exit", good_params(), [this](Transcript&) { write("end-exit", "exit\r"); },
       "shell exited", false, ""},
      // A Close waits for no read: it is taken while output still floods in.
      {"end-flood", good_params(),
       [this](Transcript& t) {
         std::size_t from = t.output().size();
         write("end-flood", "yes\r");
         ASSERT_TRUE(t.wait_output("y\r\ny\r\ny\r\n", from));
         close("end-flood");
       },
       "closed", false, ""},
      {"end-password", password_params(fx.port(), "wrong-password"), nullptr,
       "Password authentication failed: [Session(-18)] ", true,
       "Connection failed: Password authentication failed: [Session(-18)] "},
      {"end-pty", key_params("no_pty"), nullptr, "PTY request failed: [Session(", true,
       "PTY request failed: [Session("},
      {"end-port", password_params(refused_port, "x"), nullptr, tcp_reason, false,
       "Connection failed: " + tcp_reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    Transcript t(h_.app, c.session);
    auto opened = open(c.session, c.params);
    ASSERT_TRUE(opened.ok) << opened.value;
    EXPECT_EQ(opened.value, "null");
    if (c.act) {
      ASSERT_TRUE(write(c.session, "echo ready-$((40+2))\r").ok);
      ASSERT_TRUE(t.wait_output("ready-42")) << t.output();
      c.act(t);
    }
    ASSERT_TRUE(t.wait_closed()) << t.output();
    ASSERT_EQ(t.closed_reasons().size(), 1u);
    const std::string& reason = t.closed_reasons()[0];
    if (c.reason_is_prefix) {
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    } else {
      EXPECT_EQ(reason, c.reason);
    }
    if (!c.red_text_prefix.empty()) {
      // The red line is the whole output, around the reason (with the
      // connect prefix for connection failures).
      std::string red_text = c.red_text_prefix.rfind("Connection failed: ", 0) == 0
                                 ? "Connection failed: " + reason
                                 : reason;
      EXPECT_EQ(t.chunks(), std::vector<std::string>{"\r\n\x1b[31m" + red_text + "\x1b[0m\r\n"});
      EXPECT_EQ(red_text.rfind(c.red_text_prefix, 0), 0u) << red_text;
    }
    EXPECT_EQ(t.output_after_close(), 0u);
    EXPECT_EQ(write(c.session, "ls\r").value, "terminal is not open");
    EXPECT_EQ(terminal_generation(c.session), std::nullopt);
  }
  // Nothing more arrives for any of them: each reported exactly once.
  for (const auto& c : cases) {
    Transcript t(h_.app, c.session);
    t.wait_closed(std::chrono::milliseconds(0));
    EXPECT_EQ(t.closed_reasons().size(), 1u) << c.session;
  }
}

TEST_F(TerminalSession, ReplacedWhileConnectingEndsWithoutAWord) {
  const auto& fx = SshFixture::get();
  HeldRelay relay(fx.port());
  RelayHome home(relay.port());
  Transcript t(h_.app, "replace");
  ASSERT_TRUE(open("replace", password_params(relay.port(), fx.password_user_password())).ok);
  ASSERT_TRUE(relay.wait_accepted(1));
  // The first shell is certainly still connecting: replace it.
  open_ready("replace", t);
  relay.release();
  // The first terminal now connects, opens its shell, finds its queue
  // disconnected and stops; the relay's connection ends with it.
  ASSERT_TRUE(wait_port_idle(relay.port()));
  std::size_t from = t.output().size();
  ASSERT_TRUE(write("replace", "echo still-$((1+1))\r").ok);
  EXPECT_TRUE(t.wait_output("still-2", from));
  EXPECT_EQ(t.output().find("\x1b[31m"), std::string::npos) << t.output();
  close_and_check("replace", t);
}

TEST_F(TerminalSession, LongOutputArrivesWholeAndInOrder) {
  Transcript t(h_.app, "seq");
  open_ready("seq", t);
  std::size_t from = t.output().size();
  ASSERT_TRUE(write("seq", "seq 1 300000; echo seq-$((1+1))done\r").ok);
  ASSERT_TRUE(t.wait_output("\r\nseq-2done\r\n", from, std::chrono::seconds(60)));

  std::string out = t.output().substr(from);
  std::size_t pos = out.find("1\r\n2\r\n3\r\n");
  ASSERT_NE(pos, std::string::npos);
  for (int expected = 1; expected <= 300000; ++expected) {
    std::size_t end = out.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "output ends before " << expected;
    ASSERT_EQ(out.substr(pos, end - pos), std::to_string(expected));
    pos = end + 2;
  }
  EXPECT_EQ(out.compare(pos, 9, "seq-2done"), 0);
  for (const auto& chunk : t.chunks()) ASSERT_LE(chunk.size(), 8192u);
  close_and_check("seq", t);
}

TEST_F(TerminalSession, MultiByteCharactersSurviveReadBoundaries) {
  Transcript t(h_.app, "utf8");
  open_ready("utf8", t);
  std::size_t from = t.output().size();
  // 4000 times a 3-byte and a 4-byte character, in one write of 28000 bytes,
  // so reads of 8192 bytes must split characters.
  ASSERT_TRUE(write("utf8",
                    "f=$(mktemp); for i in $(seq 4000); do printf '\\342\\202\\254\\360\\235\\204"
                    "\\236'; done > $f; cat $f; rm -f $f; echo; echo u8-$((1+1))done\r")
                  .ok);
  ASSERT_TRUE(t.wait_output("\r\nu8-2done\r\n", from, std::chrono::seconds(60)));
  std::string out = t.output().substr(from);
  EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos);
  const std::string pair = "\xE2\x82\xAC\xF0\x9D\x84\x9E";  // € and 𝄞
  std::size_t count = 0;
  for (std::size_t at = out.find(pair); at != std::string::npos; at = out.find(pair, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 4000u);
  for (const auto& chunk : t.chunks()) ASSERT_LE(chunk.size(), 8192u);
  close_and_check("utf8", t);
}

// A 4 MiB paste into `cat > f`, with a resize in the middle: everything
// arrives, and the size change too.
void TerminalSession::paste_and_check(const std::string& session, const json& params) {
  Transcript t(h_.app, session);
  ASSERT_TRUE(open(session, params).ok);
  ASSERT_TRUE(write(session, "f=$(mktemp); echo cat-$((2+2))go; cat > $f\r").ok);
  ASSERT_TRUE(t.wait_output("cat-4go\r\n")) << t.output();

  // Lines of 64 bytes (a terminal line holds at most 4095).
  const std::string line = std::string(63, 'x') + "\n";
  std::string half;
  for (int i = 0; i < 32768; ++i) half += line;
  ASSERT_TRUE(write(session, half).ok);
  ASSERT_TRUE(resize(session, 100, 40).ok);
  ASSERT_TRUE(write(session, half).ok);
  ASSERT_TRUE(write(session, "\x04").ok);  // end of input for cat
  std::size_t from = t.output().size();
  ASSERT_TRUE(write(session, "wc -c < $f; rm -f $f; stty size\r").ok);
  EXPECT_TRUE(t.wait_output("4194304\r\n40 100\r\n", from, std::chrono::seconds(60)))
      << t.output().substr(t.output().size() > 2000 ? t.output().size() - 2000 : 0);
  close_and_check(session, t);
}

TEST_F(TerminalSession, LargePasteWithAResizeNeitherHangsNorFails) {
  paste_and_check("paste", good_params());
}

}  // namespace
}  // namespace lk::test
