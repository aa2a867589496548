/*
 * Downloads files from the SFTP fixture with sftp_download into a Downloads folder under a
 * temporary HOME, checking the local name chosen, the content, and that failures write nothing. A
 * success answers the local path as a JSON string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sftp_fixture.h"

namespace lk::test {
namespace {

namespace fs = std::filesystem;

// HOME is a copy of the fixture's (its known_hosts lets connect through) with
// a Downloads folder.
class SftpDownload : public SftpTest {
 protected:
  // The constructor body runs after every member is built, so home and downloads exist when the
  // fixture's home is copied in and the folder is made.
  SftpDownload() {
    fx.copy_home(home.path());
    fs::create_directory(downloads);
  }
  CallResult download(const std::string& path) { return call("sftp_download", {{"path", path}}); }

  TempDir home;
  fs::path downloads = home.path() / "Downloads";
  ScopedHome scoped{home.path()};
};

TEST_F(SftpDownload, NamesFreeFilesInDownloads) {
  // 5 × 1024 × 1024 + 7 bytes, so the content is several MiB long and ends with a part that is not
  // a whole MiB.
  const std::string big = pattern(5 * 1024 * 1024 + 7);
  auto remote = make_file("work/app.log", big);
  // Taken: a dangling link (never written through) and an existing file.
  fs::create_symlink(home.path() / "outside", downloads / "1-app.log");
  std::ofstream(downloads / "3-app.log") << "keep";

  // Each download takes its name for the next: app.log is free; then 1- is the link, so 2-; then
  // 1-, 2- and 3- are taken, so 4-.
  const char* expected[] = {"app.log", "2-app.log", "4-app.log"};
  for (const char* name : expected) {
    auto answer = download(remote.string());
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.json(), (downloads / name).string());
    EXPECT_TRUE(read_local(downloads / name) == big) << name;
  }
  // The dangling link was not written through.
  EXPECT_FALSE(fs::exists(home.path() / "outside"));
  EXPECT_EQ(read_local(downloads / "3-app.log"), "keep");
}

TEST_F(SftpDownload, FailuresLeaveNothingBehind) {
  auto locked = make_file("work/locked", "x", 0000);
  auto folder = make_dir("work/folder");
  auto pipe = make_fifo("work/pipe");
  const std::string missing = (work / "missing").string();
  expect_refused("sftp_download",
                 {
                     // A device never ends: refused before anything is written.
                     {"/dev/zero", "/dev/zero is not a regular file"},
                     {folder.string(), folder.string() + " is not a regular file"},
                     {pipe.string(), pipe.string() + " is not a regular file"},
                     {locked.string(), "open " + locked.string() + ": [SFTP(3)] permission denied"},
                     {missing, "open " + missing + ": [SFTP(2)] no such file"},
                     {"/", "/ is not a regular file"},
                 });
  // None of the refused downloads left a file behind.
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(SftpDownload, NeedsAnExistingDownloadsFolder) {
  auto remote = make_file("work/notes.txt", "n");
  fs::remove(downloads);
  auto answer = download(remote.string());
  EXPECT_FALSE(answer.ok);
  // As with DownloadTarget, the OS error text is the answer and Downloads is not made again.
  EXPECT_EQ(answer.value, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(downloads));
}

}  // namespace
}  // namespace lk::test
