// A save that is cut short must leave the old file whole, and a reader must
// never see a half-written file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "store/encrypted_file.h"
#include "store/keyring_test_util.h"
#include "store/settings.h"
#include "support/test_app.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

#ifndef LK_WRITE_CHILD
#error "LK_WRITE_CHILD names the helper executable"
#endif

int run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Durability = lk::test::KeyringTest;

TEST_F(Durability, SaveCutShortByAFileSizeLimitKeepsTheOldFile) {
  lk::test::TempDir dir;
  const fs::path path = dir.path() / "servers.enc";
  ASSERT_TRUE(lk::store::encrypt_to_file(path, "[\"old list\"]"));
  const std::string old_bytes = lk::test::file_bytes(path);

  // 1 MiB of plaintext against a 64 KiB limit: the write fails well inside it.
  EXPECT_EQ(run_child({LK_WRITE_CHILD, path.string(), std::to_string(1 << 20), "65536"}), 0);

  EXPECT_EQ(lk::test::file_bytes(path), old_bytes);
  auto read = lk::store::decrypt_file(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(**read, "[\"old list\"]");
  EXPECT_EQ(lk::test::names_in(dir.path()), std::vector<std::string>{"servers.enc"})
      << "no temporary file is left behind";
}

// The AI request reads settings on a pool thread while a command may be
// rewriting them.
TEST_F(Durability, ReaderNeverSeesAHalfWrittenSettingsFile) {
  lk::test::TempDir dir;
  lk::test::TestApp app(dir.path());
  const lk::store::SettingsMap first{{"custom-catalog", std::string(64 * 1024, 'a')}};
  const lk::store::SettingsMap second{{"custom-scripts", std::string(96 * 1024, 'b')},
                                      {"ssl-domains", "[]"}};
  ASSERT_TRUE(lk::store::write_settings(app, first));

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::string failure;
  std::thread reader([&] {
    while (writing.load() || reads.load() == 0) {
      auto map = lk::store::load_settings(app);
      if (!map) {
        failure = map.error();
        return;
      }
      if (*map != first && *map != second) {
        failure = "a map that was never written";
        return;
      }
      ++reads;
    }
  });
  for (int i = 0; i < 60 && failure.empty(); ++i) {
    ASSERT_TRUE(lk::store::write_settings(app, i % 2 == 0 ? second : first));
  }
  writing = false;
  reader.join();
  EXPECT_EQ(failure, "");
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
