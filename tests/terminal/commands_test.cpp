// The four commands through the dispatcher, without a server: argument
// errors, answers for terminals that are not open, and generations. A relay
// that holds every connection keeps a terminal "connecting" for as long as a
// test needs; dropping its connections ends the terminals.
#include <gtest/gtest.h>

#include <string>

#include "support/ssh_fixture.h"
#include "support/test_app.h"
#include "terminal/loopback.h"
#include "terminal/registry.h"
#include "terminal/transcript.h"

namespace lk::test {
namespace {

std::string params_for(std::uint16_t port) {
  return R"({"host":"127.0.0.1","port":)" + std::to_string(port) +
         R"(,"username":"nobody","authMethod":"password","password":"x"})";
}

std::string open_args(const std::string& session, const std::string& params,
                      const std::string& cols = "80", const std::string& rows = "24") {
  return R"({"sessionId":")" + session + R"(","params":)" + params + R"(,"cols":)" + cols +
         R"(,"rows":)" + rows + "}";
}

TEST(TerminalCommands, ArgumentErrorsAnswerFirstAndStartNothing) {
  Harness h;
  const std::string params = params_for(1);
  struct Case {
    const char* command;
    std::string args;
    const char* error;
  };
  const Case cases[] = {
      {"open_terminal", R"({"params":)" + params + "}",
       "invalid args `sessionId` for command `open_terminal`: command open_terminal missing "
       "required key sessionId"},
      {"open_terminal", R"({"sessionId":"args","cols":-1})",
       "invalid args `params` for command `open_terminal`: command open_terminal missing required "
       "key params"},
      {"open_terminal", open_args("args", params, "-1"),
       "invalid args `cols` for command `open_terminal`: invalid value: integer `-1`, expected "
       "u32"},
      {"open_terminal", open_args("args", params, "80", "1.5"),
       "invalid args `rows` for command `open_terminal`: invalid type: floating point `1.5`, "
       "expected u32"},
      {"open_terminal", open_args("args", params, "4294967296"),
       "invalid args `cols` for command `open_terminal`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"write_terminal", R"({"sessionId":"args"})",
       "invalid args `data` for command `write_terminal`: command write_terminal missing required "
       "key data"},
      {"write_terminal", R"({"sessionId":"args","data":7})",
       "invalid args `data` for command `write_terminal`: invalid type: integer `7`, expected a "
       "string"},
      {"resize_terminal", R"({"sessionId":"args","cols":80,"rows":"24"})",
       "invalid args `rows` for command `resize_terminal`: invalid type: string \"24\", expected "
       "u32"},
      {"close_terminal", "{}",
       "invalid args `sessionId` for command `close_terminal`: command close_terminal missing "
       "required key sessionId"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
    EXPECT_EQ(answer.value, c.error) << c.args;
  }
  EXPECT_EQ(terminal_generation("args"), std::nullopt);
  EXPECT_EQ(TERMINAL_GENERATION.load(), 0u);
  EXPECT_TRUE(h.app.events().empty());
}

TEST(TerminalCommands, WithoutATerminalOnlyWriteIsAnError) {
  Harness h;
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* value;
  };
  const Case cases[] = {
      {"write_terminal", R"({"sessionId":"never","data":"ls\r"})", false, "terminal is not open"},
      {"resize_terminal", R"({"sessionId":"never","cols":80,"rows":24})", true, "null"},
      {"close_terminal", R"({"sessionId":"never"})", true, "null"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.command, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.value, c.value) << c.command;
  }
  EXPECT_EQ(terminal_generation("never"), std::nullopt);
}

// Each test runs in a process of its own under ctest, so these are the run's
// first opens.
TEST(TerminalCommands, GenerationsCountEveryOpenAndOnlyTheNewestReports) {
  if (TERMINAL_GENERATION.load() != 0) GTEST_SKIP() << "needs a process of its own";
  Harness h;
  HeldRelay relay(1);
  const std::string params = params_for(relay.port());

  // The largest sizes are accepted; nothing is connected yet when open answers.
  for (const char* session : {"gen-a", "gen-b", "gen-a"}) {
    auto answer = h.call("open_terminal", open_args(session, params, "4294967295", "4294967295"));
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, "null");
  }
  ASSERT_TRUE(relay.wait_accepted(3));
  EXPECT_EQ(terminal_generation("gen-a"), 2u);
  EXPECT_EQ(terminal_generation("gen-b"), 1u);
  // Input to a terminal that is still connecting is queued, not refused.
  EXPECT_TRUE(h.call("write_terminal", R"({"sessionId":"gen-a","data":"early"})").ok);

  relay.drop();
  Transcript a(h.app, "gen-a");
  Transcript b(h.app, "gen-b");
  ASSERT_TRUE(a.wait_closed());
  ASSERT_TRUE(b.wait_closed());
  for (Transcript* t : {&a, &b}) {
    ASSERT_EQ(t->closed_reasons().size(), 1u);
    const std::string& reason = t->closed_reasons()[0];
    EXPECT_EQ(reason.rfind("SSH handshake failed: [Session(", 0), 0u) << reason;
    // The replaced first terminal of gen-a adds no second red line.
    EXPECT_EQ(t->chunks(),
              std::vector<std::string>{"\r\n\x1b[31mConnection failed: " + reason + "\x1b[0m\r\n"});
  }
  // The replaced first terminal of gen-a has ended too, without a word.
  ASSERT_TRUE(wait_port_idle(relay.port()));
  a.wait_closed(std::chrono::milliseconds(0));  // takes what arrived meanwhile
  EXPECT_EQ(a.chunks().size(), 1u);
  EXPECT_EQ(a.closed_reasons().size(), 1u);
  EXPECT_EQ(terminal_generation("gen-a"), std::nullopt);
  EXPECT_EQ(terminal_generation("gen-b"), std::nullopt);
  EXPECT_EQ(h.call("write_terminal", R"({"sessionId":"gen-a","data":"late"})").value,
            "terminal is not open");
}

}  // namespace
}  // namespace lk::test
