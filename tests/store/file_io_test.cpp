/*
 * Covers the file helpers of the store. read_file_if_present tells a missing file (nothing stored)
 * apart from real I/O errors, and read_text_file_if_present adds a UTF-8 check on top of it.
 * replace_file swaps in new bytes with mode 0600 and leaves no temporary file, whether it succeeds
 * or fails. make_private_dir builds folders with mode 0700. Errors carry the OS message and number
 * in the form "text (os error N)".
 */
#include "store/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
using lk::store::make_private_dir;
using lk::store::read_file_if_present;
using lk::store::read_text_file_if_present;
using lk::store::replace_file;

// Keeps only the permission and special bits (07777) and drops the file-type bits, so the result
// compares directly with 0600 or 0700.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

void write_plain(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lists bare names in directory order, unsorted, so the checks that compare against it rely on
// there being a single entry.
std::vector<fs::path> entries_of(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// Both ENOENT and ENOTDIR read as missing. A directory (EISDIR) or an over-long name
// (ENAMETOOLONG) is reported as an error instead.
TEST(ReadFileIfPresent, OnlyAMissingFileIsNothingStored) {
  lk::test::TempDir dir;
  write_plain(dir.path() / "plain", "abc");
  fs::create_directory(dir.path() / "folder");

  auto missing = read_file_if_present(dir.path() / "absent");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);
  // A file where a folder should be (ENOTDIR) is missing too.
  auto below_file = read_file_if_present(dir.path() / "plain" / "x");
  ASSERT_TRUE(below_file) << below_file.error();
  EXPECT_FALSE(*below_file);

  auto present = read_file_if_present(dir.path() / "plain");
  ASSERT_TRUE(present) << present.error();
  EXPECT_EQ(*present, "abc");

  auto folder = read_file_if_present(dir.path() / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");

  // A path too long to examine is an error, not an empty store.
  auto too_long = read_file_if_present(dir.path() / std::string(300, 'x'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "File name too long (os error 36)");
}

// The UTF-8 check applies to the whole content, so a single 0xFF byte refuses the file, while a
// multi-byte "é" passes.
TEST(ReadTextFileIfPresent, RefusesBytesThatAreNotUtf8) {
  lk::test::TempDir dir;
  write_plain(dir.path() / "bad", "[\xFF]");
  write_plain(dir.path() / "good", "[\"é\"]");
  auto bad = read_text_file_if_present(dir.path() / "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(**read_text_file_if_present(dir.path() / "good"), "[\"é\"]");
}

TEST(ReplaceFile, WritesPrivatelyAndLeavesNoTemporaryFile) {
  lk::test::TempDir dir;
  const fs::path path = dir.path() / "settings.enc";
  write_plain(path, "old");
  ::chmod(path.c_str(), 0644);
  // The embedded zero byte checks that the full length of nine bytes is written, not just the text
  // up to the first NUL.
  ASSERT_TRUE(replace_file(path, std::string("new\0bytes", 9)));
  EXPECT_EQ(**read_file_if_present(path), std::string("new\0bytes", 9));
  // The old file was 0644 and the replacement is 0600, so the mode does not carry over from the
  // file being replaced.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(entries_of(dir.path()), std::vector<fs::path>{"settings.enc"});
}

TEST(ReplaceFile, FailureLeavesNoTemporaryFile) {
  lk::test::TempDir dir;
  const fs::path path = dir.path() / "servers.enc";
  // A folder at the path: the rename over it fails after the data was written.
  fs::create_directory(path);
  auto over_folder = replace_file(path, "data");
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error(), "Is a directory (os error 21)");
  // The data was already written when the rename failed, yet only the folder remains, so the
  // temporary file was removed on the error path.
  EXPECT_EQ(entries_of(dir.path()), std::vector<fs::path>{"servers.enc"});

  // A missing parent folder is not created; the call fails with ENOENT.
  auto no_folder = replace_file(dir.path() / "absent" / "servers.enc", "data");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");
}

// Every missing parent is created with mode 0700 as well, not only the last folder. An existing
// folder succeeds. A file at the path gives EEXIST, and a file above it gives ENOTDIR.
TEST(MakePrivateDir, CreatesMissingParentsWithMode0700) {
  lk::test::TempDir dir;
  const fs::path target = dir.path() / "share" / "com.quindlewood.tarnhollow";
  ASSERT_TRUE(make_private_dir(target));
  EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_TRUE(make_private_dir(target)) << "an existing folder is fine";

  write_plain(dir.path() / "file", "x");
  auto over_file = make_private_dir(dir.path() / "file");
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error(), "File exists (os error 17)");
  auto below_file = make_private_dir(dir.path() / "file" / "sub");
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error(), "Not a directory (os error 20)");
}

}  // namespace
