// The streaming runner on a session to the fixture's sshd: what reaches the
// events must be the command's output exactly, in blocks of at most 8192 bytes.
#include "install/streaming.h"

#include <gtest/gtest.h>

#include <optional>

#include "install/events.h"
#include "install/install_test_support.h"
#include "json/utf8.h"
#include "ssh/connect.h"

namespace lk::test {
namespace {

// exit starts as a failure, so a connect failure in stream() leaves a result that the caller's
// ASSERT stops on. The chunks are kept in arrival order.
struct Streamed {
  Result<std::int32_t> exit = fail("not run");
  std::vector<std::string> chunks;
  std::string joined() const {
    std::string out;
    for (const auto& chunk : chunks) out += chunk;
    return out;
  }
};

class StreamingTest : public ::testing::Test {
 protected:
  // Opens a fresh session and app per call, runs the command with a fixed tag, and checks that
  // every event is install-output carrying that tag. It collects the chunks from those events.
  Streamed stream(const std::string& command, FixtureUser user,
                  const std::optional<std::string>& sudo_password) {
    TestApp app;
    auto session = ssh::connect(params_for(user));
    if (!session) {
      ADD_FAILURE() << "connect: " << session.error();
      // The default Streamed still carries the "not run" failure, so the calling test stops rather
      // than comparing empty output.
      return {};
    }
    Streamed out;
    out.exit = run_streaming(*session, app, OutputTag{"sess-1", "pkg", phase::install}, command,
                             sudo_password);
    for (const RecordedEvent& event : app.events()) {
      EXPECT_EQ(event.name, "install-output");
      auto payload = event.json();
      EXPECT_EQ(payload["sessionId"], "sess-1");
      EXPECT_EQ(payload["packageId"], "pkg");
      EXPECT_EQ(payload["phase"], "install");
      out.chunks.push_back(payload["chunk"].get<std::string>());
    }
    return out;
  }

  ScopedHome home{SshFixture::get().home()};
};

// Builds the text that `seq 1 last` prints, for example seq(3) gives "1\n2\n3\n".
std::string seq(int last) {
  std::string out;
  for (int i = 1; i <= last; ++i) out += std::to_string(i) + "\n";
  return out;
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// For each case the exit code and the joined chunks must match exactly. Each chunk must be
// non-empty, within kMaxChunkBytes and valid UTF-8, and must not contain the sudo password.
TEST_F(StreamingTest, OutputArrivesExactlyInBoundedChunks) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::string command;
    FixtureUser user;
    std::optional<std::string> sudo_password;
    std::string output;
    std::int32_t exit;
  };
  const auto sudo = sudo_password_of(FixtureUser::sudo);
  const auto nopasswd = sudo_password_of(FixtureUser::nopasswd_keyed);
  // seq 1 2000000 prints 14,888,896 bytes, which is at least 1818 chunks of 8192. With the leading
  // "x", 8191 bytes of the first read hold 2730 whole characters plus one byte of the next. The
  // 20000 invalid bytes each become 3 bytes, giving 60000 bytes.
  const Case cases[] = {
      {"nothing printed, no event", "true", FixtureUser::password, std::nullopt, "", 0},
      {"final line without a line feed", "printf 'a\\nb'", FixtureUser::password, std::nullopt,
       "a\nb", 0},
      {"stderr merged, exit status kept", "echo err >&2; exit 5", FixtureUser::password,
       std::nullopt, "err\n", 5},
      {"input ends at once without a password", "cat; echo done", FixtureUser::password,
       std::nullopt, "done\n", 0},
      {"many blocks", "seq 1 2000000", FixtureUser::password, std::nullopt, seq(2000000), 0},
      // One ASCII byte first, so 8192-byte reads end inside a character.
      {"3-byte characters across reads", "printf x; yes € | head -n 12000 | tr -d '\\n'",
       FixtureUser::password, std::nullopt, "x" + repeat("€", 12000), 0},
      {"invalid bytes become U+FFFD, still capped", "head -c 20000 /dev/zero | tr '\\0' '\\377'",
       FixtureUser::password, std::nullopt, repeat(replacement, 20000), 0},
      // Wrapped: the whole command runs as root; the password never reaches it.
      {"sudo with a password", "cat; echo \"sudo as $(id -u)\"", FixtureUser::sudo, sudo,
       "sudo as 0\n", 0},
      {"sudo that reads no password", "cat; echo \"sudo as $(id -u)\"", FixtureUser::nopasswd_keyed,
       nopasswd, "sudo as 0\n", 0},
      {"\"sudo\" inside another word wraps too", "echo \"sudoku $(id -u)\"", FixtureUser::sudo,
       sudo, "sudoku 0\n", 0},
      {"no sudo in the command, no wrapping", "id -u | grep -qx 0 && echo root || echo user",
       FixtureUser::sudo, sudo, "user\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Streamed got = stream(c.command, c.user, c.sudo_password);
    ASSERT_TRUE(got.exit.ok()) << got.exit.error();
    EXPECT_EQ(*got.exit, c.exit);
    // EXPECT_TRUE on == avoids printing megabytes of text when a case fails; the message gives
    // only the two sizes.
    EXPECT_TRUE(got.joined() == c.output)
        << "got " << got.joined().size() << " bytes, want " << c.output.size();
    for (const std::string& chunk : got.chunks) {
      EXPECT_FALSE(chunk.empty());
      EXPECT_LE(chunk.size(), kMaxChunkBytes);
      EXPECT_TRUE(utf8::is_valid(chunk));
      // The password check applies only to cases that pass one.
      if (c.sudo_password) {
        EXPECT_EQ(chunk.find(*c.sudo_password), std::string::npos);
      }
    }
  }
}

// Death by a signal comes back as an error result carrying the signal's name, not as an exit
// status.
TEST_F(StreamingTest, FailuresAreErrorsNotStatuses) {
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"kill -9 $$", "command terminated by signal KILL"},
      {"kill -TERM $$", "command terminated by signal TERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Streamed got = stream(c.command, FixtureUser::password, std::nullopt);
    ASSERT_FALSE(got.exit.ok());
    EXPECT_EQ(got.exit.error(), c.error);
  }
}

// The command prints one line and then stays silent for two seconds. That is longer than the
// timeout set on the session, so the read fails.
TEST_F(StreamingTest, SilenceLongerThanTheSessionTimeOutIsAReadError) {
  TestApp app;
  auto session = ssh::connect(params_for(FixtureUser::password));
  ASSERT_TRUE(session.ok()) << session.error();
  session->set_timeout(300);
  // exec replaces the shell with sleep, so nothing else can print after "started".
  auto exit = run_streaming(*session, app, OutputTag{"sess-1", "pkg", phase::script},
                            "echo started; exec sleep 2", std::nullopt);
  ASSERT_FALSE(exit.ok());
  EXPECT_EQ(exit.error().rfind("read error: ", 0), 0u) << exit.error();
  // What came before the silence stays sent.
  auto events = app.events();
  // The single chunk sent before the silence stays in the events even though the call fails.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].json()["chunk"], "started\n");
}

}  // namespace
}  // namespace lk::test
