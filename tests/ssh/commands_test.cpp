// test_connection and ssh_exec through the real command table.
#include <gtest/gtest.h>

#include <fstream>

#include "json/record.h"
#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace lk {
namespace {

using test::SshFixture;

// Converts params to JSON with json::write and parses it back to nest it as an object; an empty
// command leaves the field out, which ArgumentErrors relies on.
std::string args_for(const ConnectionParams& params, const std::string& command = {}) {
  nlohmann::json args;
  args["params"] = nlohmann::json::parse(json::write(params));
  if (!command.empty()) args["command"] = command;
  return args.dump();
}

// Members are built in declaration order, so fx exists before home points the home directory at
// the fixture's home for the test.
class SshCommands : public ::testing::Test {
 protected:
  const SshFixture& fx = SshFixture::get();
  test::ScopedHome home{fx.home()};
  test::Harness harness;
};

// Of the four accounts, only the nopasswd one has passwordless sudo; the others have a password,
// no sudoers entry or key login.
TEST_F(SshCommands, TestConnectionReadsTheDistributionAndSudo) {
  struct Case {
    ConnectionParams params;
    bool passwordless;
  } cases[] = {
      {fx.nopasswd_params(), true},
      {fx.sudo_params(), false},
      {fx.password_params(), false},  // not in sudoers
      {fx.key_params(), false},
  };
  for (const auto& c : cases) {
    auto answer = harness.call("test_connection", args_for(c.params));
    ASSERT_TRUE(answer.ok) << c.params.username << ": " << answer.value;
    auto info = answer.json();
    EXPECT_EQ(info["distroId"], "debian");
    EXPECT_EQ(info["versionId"], "12");
    EXPECT_EQ(info["supported"], true);
    EXPECT_EQ(info["passwordlessSudo"], c.passwordless) << c.params.username;
    // The prefix check pins the key order of the answer, not just its content.
    EXPECT_EQ(answer.value.rfind(R"({"distroId":"debian","versionId":"12","prettyName":")", 0), 0u);
  }
}

TEST_F(SshCommands, TestConnectionWithoutOsRelease) {
  // With the "forced" key the server can't read os-release, and the answer is the fixed text plus
  // the remote error exactly, trailing newline included.
  auto answer = harness.call("test_connection", args_for(fx.key_params("forced")));
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            "Could not read /etc/os-release: cat: /nonexistent/os-release: No such file or "
            "directory\n");
}

// An empty home knows no host keys, so ssh_exec refuses; test_connection then records the key,
// after which ssh_exec in the same home succeeds.
TEST_F(SshCommands, OnlyTestConnectionRecordsAnUnknownHostKey) {
  test::TempDir dir;
  test::ScopedHome empty(dir.path());
  auto refused = harness.call("ssh_exec", args_for(fx.key_params(), "true"));
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.value.find("connect to the server first"), std::string::npos) << refused.value;

  auto tested = harness.call("test_connection", args_for(fx.key_params()));
  ASSERT_TRUE(tested.ok) << tested.value;
  auto after = harness.call("ssh_exec", args_for(fx.key_params(), "true"));
  EXPECT_TRUE(after.ok) << after.value;
}

// A nonzero exit is still a successful answer carrying exitCode; stdout and stderr are both in
// output, and their order isn't checked.
TEST_F(SshCommands, SshExecAnswersFailingCommandsAsResults) {
  auto answer =
      harness.call("ssh_exec", args_for(fx.key_params(), "echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(answer.ok) << answer.value;
  auto result = answer.json();
  EXPECT_EQ(result["exitCode"], 3);
  EXPECT_EQ(answer.value.rfind(R"({"exitCode":3,"output":")", 0), 0u) << answer.value;
  std::string output = result["output"];
  EXPECT_NE(output.find("out\n"), std::string::npos);
  EXPECT_NE(output.find("err\n"), std::string::npos);
}

// sudo is given the login password, and only the command's own output, "0\n", appears in the
// answer.
TEST_F(SshCommands, SshExecWrapsWithTheLoginPassword) {
  auto answer = harness.call("ssh_exec", args_for(fx.sudo_params(), "sudo id -u"));
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, R"({"exitCode":0,"output":"0\n"})");
}

// The authentication failure text becomes the error answer; only its prefix is fixed.
TEST_F(SshCommands, ConnectErrorsAreTheAnswer) {
  auto params = fx.password_params();
  params.password = "wrong";
  auto answer = harness.call("ssh_exec", args_for(params, "true"));
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value.rfind("Password authentication failed: [Session(-18)] ", 0), 0u)
      << answer.value;
}

// A missing command and a params object without host both fail, and each error names the missing
// field.
TEST_F(SshCommands, ArgumentErrors) {
  auto no_command = harness.call("ssh_exec", args_for(fx.key_params()));
  ASSERT_FALSE(no_command.ok);
  EXPECT_NE(no_command.value.find("`command`"), std::string::npos) << no_command.value;
  auto no_host = harness.call("test_connection", R"({"params":{"username":"u"}})");
  ASSERT_FALSE(no_host.ok);
  EXPECT_NE(no_host.value.find("missing field `host`"), std::string::npos) << no_host.value;
}

}  // namespace
}  // namespace lk
