// The command handler: name matching, argument errors, the two ways a command
// runs, and what a failing job answers.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/open_external.h"
#include "support/test_app.h"

namespace lk {
namespace {

using test::CallResult;
using test::TestApp;

// A table of stand-ins that read their arguments the way the real commands
// do, so the argument texts are checked independently of any subsystem.
CommandTable stand_in_table(std::atomic<int>* bodies_run) {
  CommandTable table;
  register_shell_commands(table);
  table.add(sync_command("save_profile", [](AppHandle&, const Args& args) -> Result<Body> {
    auto name = LK_TRY(args.string("name"));
    // optional_string gives an empty optional both for a missing key and for a null value, which
    // the answer shows as "none"; a value of another type is still an error.
    auto id = LK_TRY(args.optional_string("id"));
    return Body([name, id]() -> Answer {
      return JsonText{"\"" + name + "|" + id.value_or("none") + "\""};
    });
  }));
  table.add(sync_command("open_terminal", [](AppHandle&, const Args& args) -> Result<Body> {
    auto session = LK_TRY(args.string("sessionId"));
    // u32 accepts integers from 0 to 4294967295 only; -1, 4294967296, 80.5 and "80" are each
    // refused with the kind of value named in the error.
    auto cols = LK_TRY(args.u32("cols"));
    auto rows = LK_TRY(args.u32("rows"));
    return Body([cols, rows]() -> Answer {
      return JsonText{std::to_string(cols) + "x" + std::to_string(rows)};
    });
  }));
  table.add(sync_command("sftp_remove", [](AppHandle&, const Args& args) -> Result<Body> {
    auto is_dir = LK_TRY(args.boolean("isDir"));
    return Body([is_dir]() -> Answer { return JsonText{is_dir ? "true" : "false"}; });
  }));
  table.add(sync_command("ai_cancel", [](AppHandle&, const Args& args) -> Result<Body> {
    auto id = LK_TRY(args.string("requestId"));
    return Body([]() -> Answer { return json_null(); });
  }));
  table.add(async_command("ssh_exec", [bodies_run](AppHandle&, const Args& args) -> Result<Body> {
    auto command = LK_TRY(args.string("command"));
    return Body([bodies_run, command]() -> Answer {
      if (bodies_run != nullptr) ++*bodies_run;
      if (command == "throw") throw std::runtime_error("boom");
      // Throwing something that is not a std::exception checks the answer when no message can be
      // taken from what was thrown.
      if (command == "throw-nothing") throw 42;
      return JsonText{"\"ran " + command + "\""};
    });
  }));
  table.add(async_command("run_script", [](AppHandle& app, const Args& args) -> Result<Body> {
    auto session = LK_TRY(args.string("sessionId"));
    // The Body holds the app by reference and emits 1000 numbered events from the job before it
    // returns, so the app has to outlive the job.
    return Body([&app, session]() -> Answer {
      for (int i = 0; i < 1000; ++i) {
        app.emit("install-output",
                 JsonText{"{\"sessionId\":\"" + session + "\",\"n\":" + std::to_string(i) + "}"});
      }
      return json_null();
    });
  }));
  return table;
}

struct DispatcherTest : ::testing::Test {
  TestApp app;
  // Members are built in declaration order, so runtime and bodies_run already exist when
  // dispatcher is built from them; moving dispatcher above them would hand it members not yet
  // built.
  Runtime runtime{2};
  std::atomic<int> bodies_run{0};
  Dispatcher dispatcher{stand_in_table(&bodies_run), runtime};

  // Sends one call through test::call with the arguments as JSON text and returns whether it
  // succeeded together with the answer or error text.
  CallResult call(const std::string& name, const std::string& args = "{}") {
    return test::call(dispatcher, app, name, args);
  }
};

TEST_F(DispatcherTest, NamesMatchExactlyAndCaseSensitively) {
  for (const std::string& name :
       std::vector<std::string>{"Ssh_exec", "ssh_exec ", " ssh_exec", "SSH_EXEC", "ssh_exe", "ssh",
                                "", "open_external_x", std::string(40, 'a')}) {
    SCOPED_TRACE(name);
    CallResult result = call(name, R"({"command":"x"})");
    EXPECT_FALSE(result.ok);
    // The error repeats the name verbatim, so the empty name gives "Command  not found" with two
    // spaces.
    EXPECT_EQ(result.value, "Command " + name + " not found");
  }
  // The same arguments under the exact name succeed, so each failure above comes from the name
  // alone.
  EXPECT_TRUE(call("ssh_exec", R"({"command":"x"})").ok);
}

TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  bool answered = false;
  // invoke returns false for an unknown name and never calls the responder.
  EXPECT_FALSE(dispatcher.invoke(
      Call{"nope", nlohmann::json::object(), app, [&](Answer) { answered = true; }}));
  EXPECT_FALSE(answered);
}

struct ArgumentCase {
  const char* command;
  const char* args;
  const char* answer;  // the exact error text, or the value when it succeeds
  bool ok;
};

TEST_F(DispatcherTest, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
  // Each row is one call; every failure text names the key, the command and the cause, in that
  // order.
  const ArgumentCase cases[] = {
      {"save_profile", R"({"name":"web"})", R"("web|none")", true},
      {"save_profile", R"({"name":"web","id":null})", R"("web|none")", true},
      {"save_profile", R"({"name":"web","id":"srv-1"})", R"("web|srv-1")", true},
      {"save_profile", R"({"name":"web","id":5})",
       "invalid args `id` for command `save_profile`: invalid type: integer `5`, expected a string",
       false},
      {"save_profile", R"({"id":"x"})",
       "invalid args `name` for command `save_profile`: command save_profile missing required key "
       "name",
       false},
      {"save_profile", R"({"name":null})",
       "invalid args `name` for command `save_profile`: invalid type: null, expected a string",
       false},
      {"open_terminal", R"({"sessionId":"s","cols":80,"rows":24})", "80x24", true},
      {"open_terminal", R"({"sessionId":"s","cols":0,"rows":4294967295})", "0x4294967295", true},
      {"open_terminal", R"({"sessionId":"s","cols":-1,"rows":24})",
       "invalid args `cols` for command `open_terminal`: invalid value: integer `-1`, expected u32",
       false},
      {"open_terminal", R"({"sessionId":"s","cols":4294967296,"rows":24})",
       "invalid args `cols` for command `open_terminal`: invalid value: integer `4294967296`, "
       "expected u32",
       false},
      {"open_terminal", R"({"sessionId":"s","cols":80.5,"rows":24})",
       "invalid args `cols` for command `open_terminal`: invalid type: floating point `80.5`, "
       "expected u32",
       false},
      {"open_terminal", R"({"sessionId":"s","cols":"80","rows":24})",
       "invalid args `cols` for command `open_terminal`: invalid type: string \"80\", expected u32",
       false},
      // Arguments are read in order: the first failure answers.
      {"open_terminal", R"({"cols":-1})",
       "invalid args `sessionId` for command `open_terminal`: command open_terminal missing "
       "required key sessionId",
       false},
      {"sftp_remove", R"({"isDir":1})",
       "invalid args `isDir` for command `sftp_remove`: invalid type: integer `1`, expected a "
       "boolean",
       false},
      {"ai_cancel", R"({})",
       "invalid args `requestId` for command `ai_cancel`: command ai_cancel missing required key "
       "requestId",
       false},
      // Keys a command does not read change nothing.
      {"ai_cancel", R"({"requestId":"r","extra":[1,2],"RequestId":5})", "null", true},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    CallResult result = call(c.command, c.args);
    // Both ok and the text are compared, so a success with the wrong text and an error with the
    // right text each fail.
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.value, c.answer);
  }
}

TEST_F(DispatcherTest, BytesPayloadIsRefusedNamingTheKey) {
  std::promise<Answer> answer;
  // std::nullopt arguments stand for a call with a bytes payload; dispatch answers only through
  // the callback, so the promise carries the answer back to the test thread.
  dispatcher.dispatch(Call{"ai_cancel", std::nullopt, app, [&](Answer a) { answer.set_value(a); }});
  auto result = answer.get_future().get();
  ASSERT_FALSE(result.ok());
  // Even the bytes error names the first key the command would read.
  EXPECT_EQ(result.error(),
            "invalid args `requestId` for command `ai_cancel`: command ai_cancel expected a value "
            "for key requestId but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, SyncCommandAnswersOnTheCallingThreadBeforeReturning) {
  std::thread::id answered_on;
  bool answered = false;
  // A sync command runs its Body inside invoke, so the responder has already run, on this thread,
  // by the time invoke returns true.
  EXPECT_TRUE(
      dispatcher.invoke(Call{"ai_cancel", nlohmann::json{{"requestId", "r"}}, app, [&](Answer a) {
                               answered = a.ok();
                               answered_on = std::this_thread::get_id();
                             }}));
  EXPECT_TRUE(answered);
  EXPECT_EQ(answered_on, std::this_thread::get_id());
}

TEST_F(DispatcherTest, AsyncCommandIsHandledAtOnceAndAnswersFromAnotherThread) {
  std::promise<std::thread::id> answered_on;
  // For an async command invoke returns true as soon as the call is taken; the responder runs
  // later on another thread, and the promise makes the test wait for it.
  EXPECT_TRUE(
      dispatcher.invoke(Call{"ssh_exec", nlohmann::json{{"command", "x"}}, app, [&](Answer a) {
                               EXPECT_EQ(a.value().text, "\"ran x\"");
                               answered_on.set_value(std::this_thread::get_id());
                             }}));
  EXPECT_NE(answered_on.get_future().get(), std::this_thread::get_id());
}

TEST(DispatcherAsync, MissingFirstArgumentAnswersBeforeAnyJobReachesThePool) {
  TestApp app;
  // A runtime of its own, so blocking_threads reflects only this test's call.
  Runtime runtime{1};
  std::atomic<int> bodies{0};
  Dispatcher dispatcher{stand_in_table(&bodies), runtime};
  // Reading the arguments fails before a job is made, so no Body runs and the runtime reports zero
  // blocking threads.
  CallResult result = test::call(dispatcher, app, "ssh_exec", "{}");
  EXPECT_EQ(result.value,
            "invalid args `command` for command `ssh_exec`: command ssh_exec missing required key "
            "command");
  EXPECT_EQ(bodies, 0);
  EXPECT_EQ(runtime.blocking_threads(), 0u);
}

TEST(DispatcherAsync, ThrowingJobAnswersTheTaskTextAndTheNextCommandWorks) {
  TestApp app;
  // A fresh runtime numbers its tasks from 1: the first throwing job is task 1, the second task 2.
  Runtime runtime{1};
  Dispatcher dispatcher{stand_in_table(nullptr), runtime};
  // A std::exception's what() text follows "with message"; the thrown 42 carries no message, so
  // the text stops after "panicked".
  EXPECT_EQ(test::call(dispatcher, app, "ssh_exec", R"({"command":"throw"})").value,
            "task 1 panicked with message boom");
  EXPECT_EQ(test::call(dispatcher, app, "ssh_exec", R"({"command":"throw-nothing"})").value,
            "task 2 panicked");
  // The third call shows that a throwing job leaves the dispatcher and runtime usable.
  CallResult next = test::call(dispatcher, app, "ssh_exec", R"({"command":"ok"})");
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(next.value, "\"ran ok\"");
}

TEST_F(DispatcherTest, EventsOfAJobArriveInOrderAndBeforeItsAnswer) {
  // The answer is recorded into the same sequence as the events.
  std::promise<void> done;
  // The responder emits its own "answer" event into the same list as the job's events, so its
  // position shows when the answer ran relative to them.
  dispatcher.dispatch(Call{"run_script", nlohmann::json{{"sessionId", "s1"}}, app, [&](Answer a) {
                             EXPECT_TRUE(a.ok());
                             app.emit("answer", JsonText{"{}"});
                             done.set_value();
                           }});
  done.get_future().wait();
  auto events = app.events();
  // 1000 job events plus the one answer event; each n has to match its index and the answer has to
  // come last.
  ASSERT_EQ(events.size(), 1001u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(events[i].json()["n"], i);
  EXPECT_EQ(events.back().name, "answer");
}

TEST_F(DispatcherTest, ManyAsyncCallsAtOnceAllAnswer) {
  std::vector<std::future<CallResult>> calls;
  for (int i = 0; i < 50; ++i) {
    // 50 callers on their own threads reach the dispatcher at once; each has to get the result of
    // its own command string, so no answer is crossed between calls.
    calls.push_back(std::async(std::launch::async, [this, i] {
      return call("ssh_exec", R"({"command":")" + std::to_string(i) + R"("})");
    }));
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(calls[i].get().value, "\"ran " + std::to_string(i) + "\"");
}

struct UrlCase {
  const char* url;
  bool accepted;
};

TEST_F(DispatcherTest, OpenExternalAcceptsOnlyHttpAndHttpsPrefixes) {
  const UrlCase cases[] = {
      {"https://example.test/a?b=1&c=2", true},
      {"http://example.test", true},
      {"http://", true},
      {"https://x/q?a=1&b=2;c d", true},
      {"HTTP://example.test", false},
      {"Https://example.test", false},
      {"ftp://x", false},
      {"http:/example.test", false},
      {"https:/", false},
      {"http:", false},
      {"", false},
      {" https://example.test", false},
      {"javascript:alert(1)", false},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    // Cleared on each pass so that a refused URL proves nothing was opened for it.
    app.opened_urls.clear();
    // dump quotes and escapes the URL, so every case is sent as a proper JSON string.
    CallResult result = call("open_external", nlohmann::json{{"url", c.url}}.dump());
    if (c.accepted) {
      EXPECT_TRUE(result.ok);
      EXPECT_EQ(result.value, "null");
      ASSERT_EQ(app.opened_urls.size(), 1u);
      EXPECT_EQ(app.opened_urls[0], c.url);  // handed over whole, unchanged
    } else {
      EXPECT_EQ(result.value, "only http(s) URLs can be opened");
      EXPECT_TRUE(app.opened_urls.empty());
    }
  }
}

TEST_F(DispatcherTest, OpenExternalAnswersTheLaunchersError) {
  // The launcher's error text is passed back unchanged as the answer.
  app.open_url_error = "no browser";
  CallResult result = call("open_external", R"({"url":"https://x"})");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.value, "no browser");
}

}  // namespace
}  // namespace lk
