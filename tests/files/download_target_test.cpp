/*
 * Tests download_name, which turns a remote path into a local file name, and DownloadTarget, which
 * claims a free name in $HOME/Downloads, takes written content and on finish answers the full
 * path. Taken names get a number prefix counted from 1, and links and folders count as taken and
 * are never written through. A target dropped before finish removes its file; a missing Downloads
 * folder or an unusable HOME is an error.
 */
#include "files/download_target.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace lk {
namespace {

namespace fs = std::filesystem;

TEST(DownloadName, TakesTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/var/log/app.log", "app.log"},
      {"app.log", "app.log"},
      {"/srv/data/", "data"},
      {"/srv/data/.", "data"},
      {"a//b", "b"},
      {"/", "download"},
      {"x/..", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"~", "~"},
      {"/a/..b", "..b"},
  };
  // The last component wins once "." is skipped; when no usable one is left, as with "/", "..",
  // "x/.." or "", the name is "download", while "~" and "..b" stay ordinary names.
  for (const auto& c : cases) EXPECT_EQ(download_name(c.path), c.name) << c.path;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void touch(const fs::path& path) { std::ofstream(path) << "old"; }

// LK_TRY returns create's error from this helper at once, so nothing is written when no target
// could be made.
Result<std::string> download(std::string_view name, std::string_view content) {
  auto target = LK_TRY(DownloadTarget::create(name));
  LK_CHECK(target.write(content));
  return target.finish();
}

class DownloadTargetTest : public ::testing::Test {
 protected:
  // Members are built in order: home exists before downloads is derived from it and before scoped
  // is given its path.
  test::TempDir home;
  fs::path downloads = home.path() / "Downloads";
  test::ScopedHome scoped{home.path()};
  void SetUp() override { fs::create_directory(downloads); }
};

TEST_F(DownloadTargetTest, NumbersTakenNamesFromOne) {
  struct Case {
    std::vector<std::string> existing;
    std::string written;
  };
  const Case cases[] = {
      {{}, "notes.txt"},
      {{"notes.txt"}, "1-notes.txt"},
      {{"notes.txt", "1-notes.txt"}, "2-notes.txt"},
      // A free 1- is used even when 2- is taken.
      {{"notes.txt", "2-notes.txt"}, "1-notes.txt"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty Downloads so names from earlier cases do not count as taken.
    fs::remove_all(downloads);
    fs::create_directory(downloads);
    for (const auto& name : c.existing) touch(downloads / name);
    auto path = download("notes.txt", "new");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, (downloads / c.written).string());
    EXPECT_EQ(read_file(downloads / c.written), "new");
    // Files already there keep their "old" content, so a taken name is never overwritten.
    for (const auto& name : c.existing) EXPECT_EQ(read_file(downloads / name), "old") << name;
  }
}

TEST_F(DownloadTargetTest, NeverWritesThroughALink) {
  test::TempDir outside;
  // A dangling link and a link to a file outside both count as taken.
  fs::create_symlink(outside.path() / "missing", downloads / "a.bin");
  touch(outside.path() / "target");
  fs::create_symlink(outside.path() / "target", downloads / "1-a.bin");
  // a.bin is a dangling link, 1-a.bin a link to an outside file and 2-a.bin a folder, so 3-a.bin
  // is the first free name.
  fs::create_directory(downloads / "2-a.bin");

  auto path = download("a.bin", "data");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, (downloads / "3-a.bin").string());
  // Neither link was followed: no file appeared at the dangling link's target and the outside file
  // still holds "old".
  EXPECT_FALSE(fs::exists(outside.path() / "missing"));
  EXPECT_EQ(read_file(outside.path() / "target"), "old");
}

TEST_F(DownloadTargetTest, AnUnfinishedDownloadRemovesItsFile) {
  {
    auto target = DownloadTarget::create("part.bin");
    ASSERT_TRUE(target.ok()) << target.error();
    ASSERT_TRUE(target->write("some").ok());
    EXPECT_TRUE(fs::exists(downloads / "part.bin"));
  }
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(DownloadTargetTest, MissingDownloadsFolderIsNotCreated) {
  fs::remove(downloads);
  auto path = download("a.txt", "x");
  ASSERT_FALSE(path.ok());
  // The OS error for the missing folder is passed on as text, and the folder is not made.
  EXPECT_EQ(path.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(downloads));
}

TEST(DownloadTargetHome, AbsentEmptyOrRelativeHomeIsNotSet) {
  test::TempDir dir;
  // Four HOME values, each refused with "HOME not set": unset, empty, relative, and the last one
  // listed.
  const char* values[] = {nullptr, "", "relative/home", "/home/\xff"};
  for (const char* value : values) {
    test::ScopedHome restore(dir.path());
    if (value) {
      ::setenv("HOME", value, 1);
    } else {
      ::unsetenv("HOME");
    }
    auto target = DownloadTarget::create("a.txt");
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(target.error(), "HOME not set");
  }
}

}  // namespace
}  // namespace lk
