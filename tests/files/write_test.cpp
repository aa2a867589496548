/*
 * Checks sftp_write. Content arrives as Base64, is limited to 20 MB and is strictly decoded before
 * any connection is made. Existing files are replaced with their mode kept, new files are created,
 * and refusals name the path and the step. A closed port proves a refusal happened before
 * connecting, since any attempt to connect there would answer with the refused text instead.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sftp_fixture.h"

namespace lk::test {
namespace {

namespace fs = std::filesystem;

// A file of exactly this size must upload, and one more byte must be refused with the 20 MB
// message.
constexpr std::size_t kLimit = 20 * 1024 * 1024;

class SftpWrite : public SftpTest {};

TEST_F(SftpWrite, WritesUpToTheLimitAndNeverConnectsAbove) {
  std::string content = pattern(kLimit);
  const std::string path = (work / "upload.bin").string();
  auto answer = call("sftp_write", {{"path", path}, {"contentB64", b64(content)}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, "null");
  EXPECT_TRUE(read_local(path) == content);

  // If the size check ran after connecting, the answer would be the connection-refused text rather
  // than the limit message.
  ClosedPort closed;
  content.push_back('x');
  answer = call("sftp_write",
                {{"params", params_on(closed.port)}, {"path", path}, {"contentB64", b64(content)}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "uploads are limited to 20 MB");
}

// Only canonical Base64 reaches the connection (which the closed port refuses).
TEST_F(SftpWrite, DecodesStrictlyBeforeConnecting) {
  ClosedPort closed;
  struct Case {
    std::string text;
    std::string error;
  };
  // Empty text and the canonical QQ== decode, so they reach the closed port. QR== has nonzero
  // padding bits, QQ lacks its padding, and the newline and space variants must all be rejected.
  const Case cases[] = {
      {"", refused_text(closed.port)},     {"QQ==", refused_text(closed.port)},
      {"QR==", "bad content encoding: "},  {"QQ", "bad content encoding: "},
      {"QQ=\n", "bad content encoding: "}, {"Q Q=", "bad content encoding: "},
  };
  for (const auto& c : cases) {
    auto answer =
        call("sftp_write",
             {{"params", params_on(closed.port)}, {"path", "/tmp/never"}, {"contentB64", c.text}});
    EXPECT_FALSE(answer.ok);
    // Only the prefix is compared, because the decoder's reason follows the colon.
    EXPECT_EQ(answer.value.substr(0, c.error.size()), c.error) << c.text;
    if (c.error == "bad content encoding: ") {
      EXPECT_GT(answer.value.size(), c.error.size());  // the decoder says why
    }
  }
}

TEST_F(SftpWrite, ReplacesContentButKeepsTheMode) {
  auto existing = make_file("work/secret.conf", "old content that is longer", 0600);
  auto answer = call("sftp_write", {{"path", existing.string()}, {"contentB64", b64("new")}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(read_local(existing), "new");
  EXPECT_EQ(mode_of(existing), 0600u);

  // Empty content truncates an existing file to zero bytes rather than leaving it alone.
  answer = call("sftp_write", {{"path", existing.string()}, {"contentB64", ""}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(read_local(existing), "");

  const fs::path created = work / "empty.txt";
  answer = call("sftp_write", {{"path", created.string()}, {"contentB64", ""}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(fs::exists(created));
  // A file created by the command gets 0644.
  EXPECT_EQ(mode_of(created), 0644u);
}

TEST_F(SftpWrite, RefusalsNameThePath) {
  // 0555 leaves the folder without write permission even for its owner, so creating a file inside
  // it is denied.
  auto locked = make_dir("work/locked", 0555);
  const std::string in_locked = (locked / "f").string();
  const std::string no_parent = (work / "missing/f").string();
  expect_refused("sftp_write",
                 {
                     {in_locked, "create " + in_locked + ": [SFTP(3)] permission denied"},
                     {no_parent, "create " + no_parent + ": [SFTP(2)] no such file"},
                 },
                 {{"contentB64", b64("x")}});
}

}  // namespace
}  // namespace lk::test
