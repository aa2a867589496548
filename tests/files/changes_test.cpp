/*
 * Runs mkdir, remove and rename against the SFTP fixture on real folders under work, then checks
 * both the answer and what is left on disk. Successes answer "null"; failures answer the
 * operation, the path and the server's SFTP status in brackets.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sftp_fixture.h"

namespace lk::test {
namespace {

namespace fs = std::filesystem;

class SftpChanges : public SftpTest {};

TEST_F(SftpChanges, Mkdir) {
  const std::string made = (work / "made").string();
  const std::string orphan = (work / "no/parent").string();
  auto answer = call("sftp_mkdir", {{"path", made}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, "null");
  EXPECT_TRUE(fs::is_directory(made));
  // A folder made through the command gets mode 0755.
  EXPECT_EQ(mode_of(made), 0755u);

  // Making a folder that already exists gives the generic failure status; a missing parent gives
  // no such file.
  expect_refused("sftp_mkdir", {
                                   {made, "mkdir " + made + ": [SFTP(4)] failure"},
                                   {orphan, "mkdir " + orphan + ": [SFTP(2)] no such file"},
                               });
}

TEST_F(SftpChanges, Remove) {
  auto file = make_file("work/file", "x");
  auto empty = make_dir("work/empty");
  auto full = make_dir("work/full");
  make_file("work/full/inside", "x");
  // locked is 0555, so sub inside it cannot be removed and the server answers permission denied.
  auto locked = make_dir("work/locked", 0555);
  make_dir("work/locked/sub");
  const std::string missing = (work / "missing").string();
  struct Case {
    fs::path path;
    bool is_dir;
    std::string answer;
  };
  const Case cases[] = {
      {file, false, "null"},
      {empty, true, "null"},
      {full, true, "rmdir " + full.string() + ": [SFTP(4)] failure (directory must be empty)"},
      // The same suffix, whatever the cause.
      {locked / "sub", true,
       "rmdir " + (locked / "sub").string() +
           ": [SFTP(3)] permission denied (directory must be empty)"},
      {full, false, "rm " + full.string() + ": [SFTP(4)] failure"},
      {missing, false, "rm " + missing + ": [SFTP(2)] no such file"},
  };
  for (const auto& c : cases) {
    auto answer = call("sftp_remove", {{"path", c.path.string()}, {"isDir", c.is_dir}});
    EXPECT_EQ(answer.value, c.answer) << c.path;
    // Only an answer of "null" counts as success, and only then does the path have to be gone.
    EXPECT_EQ(answer.ok, c.answer == "null");
    if (answer.ok) {
      EXPECT_FALSE(fs::exists(c.path));
    }
  }
  // The refused rmdir and rm of full left its contents in place.
  EXPECT_TRUE(fs::exists(full / "inside"));
}

TEST_F(SftpChanges, RenameMovesAndLeavesExistingNamesToTheServer) {
  auto from = make_file("work/a.txt", "a");
  auto taken = make_file("work/b.txt", "b");
  make_dir("work/sub");

  // Renaming onto an existing file is refused by the server, and taken keeps its content "b".
  auto answer = call("sftp_rename", {{"from", from.string()}, {"to", taken.string()}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "rename " + from.string() + ": [SFTP(4)] failure");
  EXPECT_EQ(read_local(taken), "b");

  const fs::path moved = work / "sub/c.txt";
  // Renaming to a free name inside an existing folder succeeds and moves the content.
  answer = call("sftp_rename", {{"from", from.string()}, {"to", moved.string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, "null");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read_local(moved), "a");
}

}  // namespace
}  // namespace lk::test
