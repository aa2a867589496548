// Remote commands against the private sshd: how they end, what they print,
// and that a sudo password never reaches the command itself.
#include "ssh/exec.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ssh/connect.h"
#include "ssh/sudo.h"
#include "support/ssh_fixture.h"

namespace lk::ssh {
namespace {

using test::SshFixture;

class Exec : public ::testing::Test {
 protected:
  Session open(const ConnectionParams& params) {
    auto session = connect(params);
    if (!session) throw std::runtime_error(session.error());
    return std::move(session).value();
  }
  const SshFixture& fx = SshFixture::get();
  test::ScopedHome home{fx.home()};
};

TEST_F(Exec, ExitStatusAndSignals) {
  auto session = open(fx.key_params());
  struct Case {
    std::string command;
    std::int32_t code;
  } cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"kill -9 $$", 137},
      {"kill -TERM $$", 143},
      {"sh -c 'exit 255'", 255},
  };
  for (const auto& c : cases) {
    for (bool captured : {true, false}) {
      auto result = captured ? exec_capture(session, c.command)
                             : run_captured(session, c.command, std::nullopt);
      ASSERT_TRUE(result.ok()) << c.command << ": " << result.error();
      EXPECT_EQ(result->exitCode, c.code) << c.command;
    }
  }
}

TEST_F(Exec, CaptureJoinsStdoutThenStderr) {
  auto session = open(fx.key_params());
  auto result = exec_capture(session, "printf a; printf b >&2; printf c");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output, "acb");
}

TEST_F(Exec, MegabytesOnStderrBeforeStdoutLoseNothing) {
  auto session = open(fx.key_params());
  session.set_timeout(20000);
  // Past the channel window: reading one stream to its end first would stall.
  auto result = exec_capture(session, "head -c 3000000 /dev/zero | tr '\\0' e >&2; echo out");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(result->output, "out\n" + std::string(3000000, 'e'));
}

TEST_F(Exec, ACommandThatReadsItsInputEndsAtOnce) {
  auto session = open(fx.key_params());
  session.set_timeout(10000);
  auto start = std::chrono::steady_clock::now();
  for (const char* command : {"cat", "read line; echo \"[$line]\""}) {
    auto result = exec_capture(session, command);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_NE(result->output.find(command[0] == 'c' ? "" : "[]"), std::string::npos);
  }
  // Well under one session time-out for both (a blocked read would take 10 s each).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(Exec, SilenceLongerThanTheTimeOutIsAnError) {
  auto session = open(fx.key_params());
  // Long enough that opening the channel on a loaded machine stays within it.
  session.set_timeout(3000);
  for (bool captured : {true, false}) {
    auto result = captured ? exec_capture(session, "printf started; sleep 20")
                           : run_captured(session, "printf started; sleep 20", std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Remote command timed out: [Session(-9)] ", 0), 0u)
        << result.error();
  }
}

TEST_F(Exec, InvalidUtf8BecomesReplacementCharacters) {
  auto session = open(fx.key_params());
  auto result = exec_capture(session, "printf 'ok\\377\\376ok'; printf '\\303' >&2");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output, "ok\xEF\xBF\xBD\xEF\xBF\xBDok\xEF\xBF\xBD");
}

TEST_F(Exec, SudoWithAQuotedPasswordRunsAsRoot) {
  auto params = fx.sudo_params();
  auto session = open(params);
  auto result = run_captured(session, "sudo id -u", sudo_password(params));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exitCode, 0) << result->output;
  EXPECT_EQ(result->output, "0\n");
}

TEST_F(Exec, WrongSudoPasswordIsAnExitStatus) {
  auto session = open(fx.sudo_params());
  auto result = run_captured(session, "LC_ALL=C sudo id -u", std::string("wrong password"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_NE(result->exitCode, 0);
  EXPECT_EQ(result->output.find("0\n"), std::string::npos);
}

TEST_F(Exec, UnneededSudoPasswordNeverReachesTheCommand) {
  // sudo needs no password here (NOPASSWD), so nothing reads the line we send.
  std::string password = "never-print-this-" + fx.nopasswd_user_password();
  auto session = open(fx.nopasswd_params());
  for (const char* command : {"sudo cat", "sudo true; cat", "sudo -n true; read x; echo \"[$x]\"",
                              "sudo sh -c 'cat; head -c 100 /dev/stdin'"}) {
    auto result = run_captured(session, command, password);
    ASSERT_TRUE(result.ok()) << command << ": " << result.error();
    EXPECT_EQ(result->exitCode, 0) << command << ": " << result->output;
    EXPECT_EQ(result->output.find("never-print-this"), std::string::npos)
        << command << ": " << result->output;
  }
}

TEST_F(Exec, UnwrappedCommandGetsNothingOnItsInput) {
  auto session = open(fx.key_params());
  auto result = run_captured(session, "cat; echo done", std::string("secret"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->output, "done\n");
}

TEST_F(Exec, ManyCommandsOnOneSession) {
  // Each call gives its channel back; more calls than the server's channel limit.
  auto session = open(fx.key_params());
  for (int i = 0; i < 25; ++i) {
    auto result = exec_capture(session, "echo " + std::to_string(i));
    ASSERT_TRUE(result.ok()) << i << ": " << result.error();
    EXPECT_EQ(result->output, std::to_string(i) + "\n");
  }
}

}  // namespace
}  // namespace lk::ssh
