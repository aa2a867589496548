// The install queue against the fixture's sshd, with commands that touch
// marker files instead of installing packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install/cancels.h"
#include "install/install_test_support.h"

namespace lk::test {
namespace {

using Trace = std::vector<std::string>;
using nlohmann::json;

// run_install and cancel_install answer null on success; the outcome of each job is carried only
// by events.
void expect_null_answer(const CallResult& result) {
  EXPECT_TRUE(result.ok) << result.value;
  EXPECT_EQ(result.value, "null");
}

// Every test uses one fixed session id, and events() keeps only that session's install events.
class InstallQueueTest : public ::testing::Test {
 protected:
  // Port 0 means the fixture's own sshd, as params_json decides.
  CallResult run(const json& jobs, FixtureUser user = FixtureUser::password,
                 std::uint16_t port = 0) {
    return harness.call("run_install", args(jobs, user, port).dump());
  }

  json args(const json& jobs, FixtureUser user = FixtureUser::password,
            std::uint16_t port = 0) const {
    return {{"sessionId", session}, {"params", params_json(user, port)}, {"jobs", jobs}};
  }

  // Runs the queue, cancelling it while the command waiting on `gate` (which
  // prints "waiting") runs, then lets that command finish.
  void run_cancelled_at(const Gate& gate, const json& jobs) {
    // Runs on another thread because the call blocks until the gated command ends.
    auto answer = start_call(harness, "run_install", args(jobs));
    // The echoed text proves the gated command has started, so the cancel lands while it runs and
    // not before the queue connects.
    ASSERT_TRUE(wait_for_output(harness.app, "waiting\n"));
    expect_null_answer(cancel());
    // Opening and closing the pipe for writing gives the command's cat end-of-file, so it exits
    // and the queue can go on.
    gate.open();
    expect_null_answer(answer.get());
  }

  CallResult cancel() {
    return harness.call("cancel_install", json{{"sessionId", session}}.dump());
  }

  Trace events() const { return trace(harness.app, session); }

  static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  // Points the home folder at the fixture's for the test, so its known_hosts lets the queue
  // connect.
  ScopedHome home{SshFixture::get().home()};
  Harness harness;
  // A folder every user may write, so commands run as the fixture users can create marker files in
  // it.
  SharedDir dir;
  const std::string session = "sess-queue";
};

TEST_F(InstallQueueTest, PassedCheckSkipsInstallAndVerify) {
  // The job's first check command fails and the second passes, and that is enough to skip install
  // and verify.
  std::ofstream(dir / "present").put('x');
  auto result = run(json::array({job("probe", {"false", "test -e " + dir / "present"},
                                     {"touch " + dir / "installed"}, {"true"}, "Probe Tool")}));
  expect_null_answer(result);
  EXPECT_EQ(events(),
            (Trace{"probe = checking", "probe check: Probe Tool is already installed — skipping.\n",
                   "probe = already-installed"}));
  // The install command never ran.
  EXPECT_FALSE(exists(dir / "installed"));
}

TEST_F(InstallQueueTest, FullPathEchoesEachCommandBeforeItsOutputThenRerunSkips) {
  const std::string marker = dir / "tool";
  const std::string install = "sudo touch " + marker + " && echo step two";
  json jobs = json::array(
      {job("tool", {"test -e " + marker}, {"echo step one", install}, {"stat -c %U " + marker})});

  // The sudo user runs the install; the marker is made by sudo touch, so verify's stat later
  // prints root.
  expect_null_answer(run(jobs, FixtureUser::sudo));
  // The echo shows the command as given, never the sudo wrapper around it.
  EXPECT_EQ(events(), (Trace{"tool = checking", "tool = installing",
                             "tool install: $ echo step one\n", "tool install: step one\n",
                             "tool install: $ " + install + "\n", "tool install: step two\n",
                             "tool = verifying", "tool verify: $ stat -c %U " + marker + "\n",
                             "tool verify: root\n", "tool = verified"}));

  // Clears the first run's events so the rerun's trace stands alone; the marker now exists, so the
  // check passes.
  harness.app.clear_events();
  expect_null_answer(run(jobs, FixtureUser::sudo));
  EXPECT_EQ(events(),
            (Trace{"tool = checking", "tool check: tool is already installed — skipping.\n",
                   "tool = already-installed"}));
}

TEST_F(InstallQueueTest, FailedInstallCommandStopsTheQueue) {
  struct Case {
    std::string command;
    Trace result;
  };
  // Both commands print partial first, showing that output sent before a failure is still
  // reported.
  const Case cases[] = {
      {"echo partial; exit 4",
       {"a system: Command exited with status 4.\n", "a = failed (exit status 4)"}},
      // Killed by a signal: a failure, never status 0.
      {"echo partial; kill -9 $$",
       {"a system: Execution error: command terminated by signal KILL\n",
        "a = failed (command terminated by signal KILL)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    harness.app.clear_events();
    // Job a's second install command and all of job b must never run once the first command fails.
    json jobs = json::array({job("a", {}, {c.command, "touch " + dir / "after"}, {"true"}),
                             job("b", {}, {"touch " + dir / "b"}, {})});
    expect_null_answer(run(jobs));
    Trace expected{"a = checking", "a = installing", "a install: $ " + c.command + "\n",
                   "a install: partial\n"};
    expected.insert(expected.end(), c.result.begin(), c.result.end());
    expected.push_back("__queue__ system: Stopping queue after failure.\n");
    EXPECT_EQ(events(), expected);  // job b gets no event at all
    EXPECT_FALSE(exists(dir / "after"));
    EXPECT_FALSE(exists(dir / "b"));
  }
}

TEST_F(InstallQueueTest, FailedVerificationFailsOnlyItsJob) {
  // Every verify command runs even after earlier ones fail: the first exits 1, the second is
  // killed, and the third still echoes.
  json jobs = json::array(
      {job("a", {}, {}, {"echo v1; false", "kill -9 $$", "echo v3"}), job("b", {}, {}, {})});
  // Unlike a failed install, a failed verification lets the queue go on to job b.
  expect_null_answer(run(jobs));
  EXPECT_EQ(events(),
            (Trace{"a = checking", "a = installing", "a = verifying",
                   "a verify: $ echo v1; false\n", "a verify: v1\n",
                   "a system: Verification exited with status 1.\n", "a verify: $ kill -9 $$\n",
                   "a system: Verification error: command terminated by signal KILL\n",
                   "a verify: $ echo v3\n", "a verify: v3\n", "a = failed", "b = checking",
                   "b = installing", "b = verifying", "b = verified"}));

  // A status without a cause carries no `detail` key at all.
  auto failed = harness.app.events_for("install-status", "status", "failed");
  ASSERT_EQ(failed.size(), 1u);
  // The raw payload is compared so the test proves the detail key is absent, not merely empty.
  EXPECT_EQ(failed[0].payload, R"({"sessionId":"sess-queue","packageId":"a","status":"failed"})");
}

TEST_F(InstallQueueTest, ChecksRunUnwrappedWithEndOfFileOnTheirInput) {
  // `sudo -n true` would pass if the check were wrapped with the sudo password;
  // `cat` would hold the queue for two time-outs without end-of-file.
  json jobs = json::array({job("x", {"sudo -n true"}, {}, {}), job("y", {"cat"}, {"false"}, {})});
  // x's check fails without the sudo password, so x installs. y's cat gets end-of-file at once and
  // exits 0, so y counts as installed and its failing install never runs.
  expect_null_answer(run(jobs, FixtureUser::sudo));
  EXPECT_EQ(events(), (Trace{"x = checking", "x = installing", "x = verifying", "x = verified",
                             "y = checking", "y check: y is already installed — skipping.\n",
                             "y = already-installed"}));
}

TEST_F(InstallQueueTest, CancelBetweenInstallCommands) {
  Gate gate(dir);
  // The gate holds the first install command until opened; the second command and job b must then
  // be skipped.
  json jobs = json::array({job("a", {}, {gate.command("waiting"), "touch " + dir / "second"}, {}),
                           job("b", {}, {"touch " + dir / "b"}, {})});
  run_cancelled_at(gate, jobs);

  // The cancel is noticed between a's install commands, so a is marked cancelled and every later
  // job with it.
  EXPECT_EQ(
      events(),
      (Trace{"a = checking", "a = installing", "a install: $ " + gate.command("waiting") + "\n",
             "a install: waiting\n", "a system: Cancelled before the next command.\n",
             "a = cancelled", "b = cancelled"}));
  EXPECT_FALSE(exists(dir / "second"));
}

TEST_F(InstallQueueTest, CancelDuringTheLastInstallCommandStillVerifies) {
  Gate gate(dir);
  // The gated command is a's last install command, so a still goes through verify after the
  // cancel, and the queue then stops before b.
  json jobs = json::array({job("a", {}, {gate.command("waiting")}, {"echo checked"}),
                           job("b", {}, {"touch " + dir / "b"}, {}), job("c", {}, {}, {})});
  run_cancelled_at(gate, jobs);

  EXPECT_EQ(
      events(),
      (Trace{"a = checking", "a = installing", "a install: $ " + gate.command("waiting") + "\n",
             "a install: waiting\n", "a = verifying", "a verify: $ echo checked\n",
             "a verify: checked\n", "a = verified", "__queue__ system: Install cancelled.\n",
             "b = cancelled", "c = cancelled"}));
  EXPECT_FALSE(exists(dir / "b"));
}

TEST_F(InstallQueueTest, CancelWhileConnectingStopsTheQueueAndLeavesNoMark) {
  const SshFixture& fixture = SshFixture::get();
  // The relay accepts the TCP connection but holds it, so the queue stays in its connect step
  // until release.
  HeldRelay relay(fixture.port());
  TempDir relay_home;
  // Works on a copy of the fixture home, so the relay's known_hosts entry does not touch the
  // shared home.
  fixture.copy_home(relay_home.path());
  // Host keys for a nonstandard port are listed as [host]:port; without this line the host check
  // would fail at the relay's port.
  std::ofstream(relay_home.path() / ".ssh" / "known_hosts", std::ios::app)
      << "[127.0.0.1]:" << relay.port() << " " << fixture.host_key_ed25519() << "\n";
  ScopedHome use_relay_home(relay_home.path());

  json jobs = json::array(
      {job("a", {}, {"touch " + dir / "a"}, {}), job("b", {}, {"touch " + dir / "b"}, {})});
  auto answer = start_call(harness, "run_install", args(jobs, FixtureUser::password, relay.port()));
  ASSERT_TRUE(relay.wait_accepted(1));  // the queue is certainly still connecting
  // The cancel arrives before any job has started, so no job gets a checking event.
  expect_null_answer(cancel());
  relay.release();
  expect_null_answer(answer.get());
  EXPECT_EQ(events(),
            (Trace{"__queue__ system: Install cancelled.\n", "a = cancelled", "b = cancelled"}));
  EXPECT_FALSE(exists(dir / "a"));

  // The mark ended with its queue, and the next queue runs.
  EXPECT_FALSE(is_install_cancelled(session));
  harness.app.clear_events();
  // A fresh queue on the same session runs fully, so the earlier cancel left nothing behind.
  expect_null_answer(run(json::array({job("c", {}, {}, {})})));
  EXPECT_EQ(events(), (Trace{"c = checking", "c = installing", "c = verifying", "c = verified"}));
}

TEST_F(InstallQueueTest, CancelWithNoQueueRunningDoesNotAffectTheNextQueue) {
  // Cancelling with nothing running still answers null and must leave no mark on the session.
  expect_null_answer(cancel());
  expect_null_answer(run(json::array({job("a", {}, {"echo ran"}, {})})));
  EXPECT_EQ(events(), (Trace{"a = checking", "a = installing", "a install: $ echo ran\n",
                             "a install: ran\n", "a = verifying", "a = verified"}));
}

TEST_F(InstallQueueTest, ConnectionFailureFailsEveryJobBeforeTheQueueLine) {
  // Nothing listens on this port, so the connect step fails.
  std::uint16_t port = closed_port();
  expect_null_answer(run(json::array({job("a", {}, {"true"}, {}), job("b", {}, {"true"}, {})}),
                         FixtureUser::password, port));
  Trace got = events();
  ASSERT_EQ(got.size(), 3u);
  // The end of the error text comes from the operating system, so only the prefix is checked and
  // the rest is reused below.
  const std::string prefix =
      "a = failed (TCP connection to 127.0.0.1:" + std::to_string(port) + " failed: ";
  ASSERT_EQ(got[0].rfind(prefix, 0), 0u) << got[0];
  std::string error = got[0].substr(std::string("a = failed (").size());
  // Drops the closing parenthesis that trace put around the detail.
  error.pop_back();  // ")"
  // Each job gets the same error as its detail, and the queue line comes after all of them.
  EXPECT_EQ(got, (Trace{"a = failed (" + error + ")", "b = failed (" + error + ")",
                        "__queue__ system: Connection failed: " + error + "\n"}));
}

TEST_F(InstallQueueTest, EmptyJobListSendsOnlyAConnectionFailure) {
  // With no jobs and a working server, there are no events at all.
  expect_null_answer(run(json::array()));
  EXPECT_EQ(events(), Trace{});

  std::uint16_t port = closed_port();
  // Even with no jobs the queue still connects, so a closed port produces a single queue-level
  // failure line.
  expect_null_answer(run(json::array(), FixtureUser::password, port));
  Trace got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("__queue__ system: Connection failed: TCP connection to 127.0.0.1:", 0),
            0u)
      << got[0];
}

TEST_F(InstallQueueTest, ArgumentErrorsAnswerAtOnceAndSendNothing) {
  // A closed port would fail any connection, but every case here must be answered before
  // connecting.
  const json params = params_json(FixtureUser::password, closed_port());
  const json good_job = job("a", {}, {}, {});
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const std::string jobs_error = "invalid args `jobs` for command `run_install`: ";
  // Arguments are checked in the order sessionId, params, jobs, and each job is checked in turn,
  // so a good first job does not excuse a bad second one.
  const Case cases[] = {
      {"run_install",
       {{"params", params}, {"jobs", json::array()}},
       "invalid args `sessionId` for command `run_install`: command run_install missing required "
       "key sessionId"},
      {"run_install",
       {{"sessionId", 5}, {"jobs", "bad"}},
       "invalid args `sessionId` for command `run_install`: invalid type: integer `5`, expected a "
       "string"},
      {"run_install",
       {{"sessionId", session}, {"jobs", json::array()}},
       "invalid args `params` for command `run_install`: command run_install missing required key "
       "params"},
      {"run_install",
       {{"sessionId", session}, {"params", params}},
       jobs_error + "command run_install missing required key jobs"},
      {"run_install",
       {{"sessionId", session}, {"params", params}, {"jobs", json::object()}},
       jobs_error + "invalid type: map, expected a sequence"},
      {"run_install",
       {{"sessionId", session}, {"params", params}, {"jobs", json::array({{{"packageId", "a"}}})}},
       jobs_error + "missing field `name`"},
      {"run_install",
       {{"sessionId", session}, {"params", params}, {"jobs", json::array({json::object()})}},
       jobs_error + "missing field `packageId`"},
      {"run_install",
       {{"sessionId", session},
        {"params", params},
        {"jobs", json::array({good_job,
                              {{"packageId", "b"},
                               {"name", "B"},
                               {"check", "ls"},
                               {"install", json::array()},
                               {"verify", json::array()}}})}},
       jobs_error + "invalid type: string \"ls\", expected a sequence"},
      {"run_install",
       {{"sessionId", session},
        {"params", params},
        {"jobs", json::array({{{"packageId", "a"},
                               {"name", "A"},
                               {"check", json::array({1})},
                               {"install", json::array()},
                               {"verify", json::array()}}})}},
       jobs_error + "invalid type: integer `1`, expected a string"},
      {"run_install",
       {{"sessionId", session},
        {"params", params},
        {"jobs", json::array({json::array({"a", "A", json::array(), json::array()})})}},
       jobs_error + "invalid length 4, expected struct InstallJob with 5 elements"},
      {"run_install",
       {{"sessionId", session},
        {"params", params},
        {"jobs", json::array({json::array(
                     {"a", "A", json::array(), json::array(), json::array(), "extra"})})}},
       jobs_error + "invalid length 6, expected fewer elements in array"},
      {"cancel_install", json::object(),
       "invalid args `sessionId` for command `cancel_install`: command cancel_install missing "
       "required key sessionId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto result = harness.call(c.command, c.args.dump());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.value, c.error);
  }
  // No event of any kind was sent, for any session.
  EXPECT_TRUE(harness.app.events().empty());
}

TEST_F(InstallQueueTest, JobsAlsoReadAsPositionalArrays) {
  // Fields in the order packageId, name, check, install, verify; the length errors above show
  // exactly five are required.
  json positional =
      json::array({"a", "A", json::array({"false"}), json::array({"echo ok"}), json::array()});
  expect_null_answer(run(json::array({positional})));
  EXPECT_EQ(events(), (Trace{"a = checking", "a = installing", "a install: $ echo ok\n",
                             "a install: ok\n", "a = verifying", "a = verified"}));
}

}  // namespace
}  // namespace lk::test
