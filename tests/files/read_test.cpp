/*
 * Checks the sftp_read command against the fixture's server. Whole files come back as Base64 up to
 * a 2 MB limit. Oversized, non-regular, unreadable and missing paths are refused with texts that
 * name the path and the step that failed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sftp_fixture.h"

namespace lk::test {
namespace {

namespace fs = std::filesystem;

// Matches the 2 MB in the refusal text below: a file of exactly kLimit bytes must still read, and
// kLimit + 1 must be refused.
constexpr std::size_t kLimit = 2 * 1024 * 1024;

class SftpRead : public SftpTest {};

TEST_F(SftpRead, ReadsWholeFilesUpToTheLimit) {
  // Covers an empty file, plain text, raw bytes with a NUL and 0xFF, and a file of exactly the
  // limit. The third case uses the length constructor because a plain literal would stop at its
  // NUL.
  const std::string cases[] = {"", "hello\n", std::string("\0\xff\r\n", 4), pattern(kLimit)};
  for (const auto& content : cases) {
    auto path = make_file("work/f", content);
    auto answer = call("sftp_read", {{"path", path.string()}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.json(), b64(content)) << content.size();
  }
}

TEST_F(SftpRead, RefusesTooLargeAndNonRegularFiles) {
  // Unreadable for the user: a refusal by size shows the file was never opened.
  auto big = make_file("work/big", pattern(kLimit + 1), 0000);
  auto locked = make_file("work/locked", "secret", 0000);
  auto folder = make_dir("work/folder");
  auto pipe = make_fifo("work/pipe");
  // Nothing is created here, so the stat step fails rather than the open.
  const std::string missing = (work / "missing").string();
  expect_refused("sftp_read",
                 {
                     {big.string(), big.string() + " is larger than the 2 MB editor limit"},
                     {"/dev/zero", "/dev/zero is not a regular file"},
                     {folder.string(), folder.string() + " is not a regular file"},
                     // Opening a pipe would hang the server until the time-out.
                     {pipe.string(), pipe.string() + " is not a regular file"},
                     {locked.string(), "open " + locked.string() + ": [SFTP(3)] permission denied"},
                     {missing, "stat " + missing + ": [SFTP(2)] no such file"},
                 });
}

TEST_F(SftpRead, BackslashesAreSentAsSlashes) {
  make_dir("work/dir");
  make_file("work/dir/f.txt", "via backslash");
  auto answer = call("sftp_read", {{"path", (work / "dir").string() + "\\f.txt"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.json(), b64("via backslash"));
}

}  // namespace
}  // namespace lk::test
