// The script runner against the fixture's sshd.
#include <gtest/gtest.h>

#include "install/install_test_support.h"

namespace lk::test {
namespace {

using Trace = std::vector<std::string>;
using nlohmann::json;

// Runs run_script with a fixed session and the script id "harden", so every traced event starts
// with "harden".
class ScriptRunnerTest : public ::testing::Test {
 protected:
  // A port of 0 keeps the fixture's own port. Any other port points the params at that local port
  // instead.
  CallResult run(const std::string& script, FixtureUser user = FixtureUser::password,
                 std::uint16_t port = 0) {
    json args{{"sessionId", session},
              {"params", params_json(user, port)},
              {"scriptId", "harden"},
              {"script", script}};
    return harness.call("run_script", args.dump());
  }

  ScopedHome home{SshFixture::get().home()};
  Harness harness;
  const std::string session = "sess-script";
};

// Each case checks the call's answer and the full event trace, covering success, a nonzero exit, a
// run as root, and death by signal.
TEST_F(ScriptRunnerTest, OutcomesAndTheirEvents) {
  struct Case {
    std::string script;
    FixtureUser user;
    Trace events;
  };
  const Case cases[] = {
      // Success: no line of its own, no echo of the script.
      {"echo hello",
       FixtureUser::password,
       {"harden = running", "harden script: hello\n", "harden = done"}},
      {"echo partial; exit 3",
       FixtureUser::password,
       {"harden = running", "harden script: partial\n",
        "harden system: Script exited with status 3.\n", "harden = failed (exit status 3)"}},
      // A script that mentions sudo anywhere runs wholly as root when a sudo
      // password applies.
      {"echo \"sudo says $(id -u)\"",
       FixtureUser::sudo,
       {"harden = running", "harden script: sudo says 0\n", "harden = done"}},
      {"kill -9 $$",
       FixtureUser::password,
       {"harden = running", "harden system: Execution error: command terminated by signal KILL\n",
        "harden = failed (command terminated by signal KILL)"}},
  };
  // Events are cleared per case, so each trace holds only that script's events.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    harness.app.clear_events();
    auto result = run(c.script, c.user);
    EXPECT_TRUE(result.ok) << result.value;
    // run_script answers "null" even when the script fails; the outcome reaches the caller only
    // through events.
    EXPECT_EQ(result.value, "null");
    EXPECT_EQ(trace(harness.app, session), c.events);
  }
}

// closed_port guarantees a refused TCP connection. The error text is taken from the line and then
// must reappear as the status detail.
TEST_F(ScriptRunnerTest, ConnectionFailureSendsTheLineBeforeTheStatus) {
  std::uint16_t port = closed_port();
  auto result = run("echo never", FixtureUser::password, port);
  EXPECT_EQ(result.value, "null");
  Trace got = trace(harness.app, session);
  ASSERT_EQ(got.size(), 2u);
  const std::string line_prefix = "harden system: Connection failed: ";
  // rfind with position 0 is a starts-with test: it returns 0 only when got[0] begins with the
  // prefix.
  ASSERT_EQ(got[0].rfind(line_prefix, 0), 0u) << got[0];
  std::string error = got[0].substr(line_prefix.size());
  // The line ends with a line feed, but the status detail has none, so it is dropped before
  // comparing.
  error.pop_back();  // "\n"
  EXPECT_EQ(error.rfind("TCP connection to 127.0.0.1:" + std::to_string(port) + " failed: ", 0),
            0u);
  EXPECT_EQ(got[1], "harden = failed (" + error + ")");
}

// The keys are checked in the order sessionId, scriptId, script. In the second case both scriptId
// and script are wrong, yet only the missing scriptId is reported.
TEST_F(ScriptRunnerTest, ArgumentErrorsInOrder) {
  const json params = params_json(FixtureUser::password);
  struct Case {
    json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"params", params}, {"scriptId", "s"}, {"script", "true"}},
       "invalid args `sessionId` for command `run_script`: command run_script missing required key "
       "sessionId"},
      {{{"sessionId", session}, {"params", params}, {"script", 1}},
       "invalid args `scriptId` for command `run_script`: command run_script missing required key "
       "scriptId"},
      {{{"sessionId", session}, {"params", params}, {"scriptId", "s"}, {"script", 1}},
       "invalid args `script` for command `run_script`: invalid type: integer `1`, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto result = harness.call("run_script", c.args.dump());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.value, c.error);
  }
  // A rejected argument list stops the command before it starts, so no event of any kind may be
  // sent.
  EXPECT_TRUE(harness.app.events().empty());
}

}  // namespace
}  // namespace lk::test
