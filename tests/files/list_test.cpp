/*
 * Checks sftp_list against real folders: a JSON array of entries with name, isDir, size, mtime and
 * perms, folders first, then by lower-cased name. Links are listed as themselves, not as what they
 * point to. Failures answer "could not list", the path and the server's status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>

#include "sftp_fixture.h"

namespace lk::test {
namespace {

namespace fs = std::filesystem;

class SftpList : public SftpTest {};

TEST_F(SftpList, FoldersFirstThenByLowerCasedName) {
  // Made in an order unlike the answer's; no two keys are equal, so the
  // server's own order cannot show through.
  make_dir("work/list");
  for (const char* name :
       {"b.txt", "\xC3\x89t\xC3\xA9", "apple", "_init", "Zoo", "file10", "file9", "bad\xFFname"}) {
    make_file(std::string("work/list/") + name, "x");
  }
  make_dir("work/list/Zeta");
  make_dir("work/list/alpha");
  fs::create_symlink(work / "list/alpha", work / "list/link-to-alpha");
  give_to_user(work / "list/link-to-alpha");

  auto answer = call("sftp_list", {{"path", (work / "list").string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  std::vector<std::string> names;
  for (const auto& entry : answer.json()) names.push_back(entry["name"]);
  // The folders alpha and Zeta lead; the rest compare character by character after lower-casing,
  // so _init comes before apple and file10 before file9, and link-to-alpha sorts among the files.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "_init", "apple", "b.txt",
                                             "bad\xEF\xBF\xBDname", "file10", "file9",
                                             "link-to-alpha", "Zoo", "\xC3\x89t\xC3\xA9"}));
}

TEST_F(SftpList, EntriesCarryTheServersAttributes) {
  make_dir("work/attrs");
  auto tool = make_file("work/attrs/tool", "#!/bin/sh\n", 04755);
  make_dir("work/attrs/sub", 0750);
  fs::create_symlink(work / "attrs/sub", work / "attrs/link");
  give_to_user(work / "attrs/link");
  // utimes takes the access time first and the modification time second; the answer's mtime has to
  // be the second, 1700000000.
  const timeval times[2] = {{1600000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes(tool.c_str(), times), 0);

  auto answer = call("sftp_list", {{"path", (work / "attrs").string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  auto entries = answer.json();
  // Three entries: the folder sub first, then link before tool by name.
  ASSERT_EQ(entries.size(), 3u) << answer.value;
  // The link is listed as itself, not as the folder it names.
  EXPECT_TRUE(entries[0]["isDir"]);
  EXPECT_EQ(entries[0]["perms"], "rwxr-x---");
  EXPECT_EQ(entries[1]["name"], "link");
  EXPECT_FALSE(entries[1]["isDir"]);
  EXPECT_EQ(entries[1]["perms"], "rwxrwxrwx");
  // Keys in this order; setuid is not shown.
  EXPECT_EQ(answer.value.substr(answer.value.find(R"({"name":"tool")")),
            R"({"name":"tool","isDir":false,"size":10,"mtime":1700000000,"perms":"rwxr-xr-x"}])");
}

TEST_F(SftpList, EmptyMissingAndUnexpandedFolders) {
  make_dir("work/empty");
  make_file("work/plain", "x");
  const std::string missing = (work / "missing").string();
  const std::string plain = (work / "plain").string();
  // Mode 0300 gives the owner write and search but not read, so listing it is denied.
  const std::string closed = make_dir("work/closed", 0300).string();
  auto answer = call("sftp_list", {{"path", (work / "empty").string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  // An empty folder answers an empty array, not an error.
  EXPECT_EQ(answer.value, "[]");
  // A plain file answers no such file, just as a missing path does.
  expect_refused("sftp_list",
                 {
                     {missing, "could not list " + missing + ": [SFTP(2)] no such file"},
                     {plain, "could not list " + plain + ": [SFTP(2)] no such file"},
                     {closed, "could not list " + closed + ": [SFTP(3)] permission denied"},
                     // "~" is a name like any other, in the server's starting folder.
                     {"~", "could not list ~: [SFTP(2)] no such file"},
                 });
}

}  // namespace
}  // namespace lk::test
