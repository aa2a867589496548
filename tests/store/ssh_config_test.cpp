/*
 * Tests parse_ssh_config against a table of config texts, and read_ssh_config, which reads
 * .ssh/config under HOME, both as a function and as the read_ssh_config command. The table pins
 * the parser's rules down case by case. The HOME tests change the process environment, so the
 * ReadSshConfig fixture saves HOME before each test and restores or unsets it afterwards.
 */
#include "store/ssh_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
using lk::store::parse_ssh_config;
using lk::store::SshConfigHost;

// Builds an expected entry; fields left out stay absent, so host("a") expects a block that set
// nothing.
SshConfigHost host(std::string alias, std::optional<std::string> host_name = std::nullopt,
                   std::optional<std::string> user = std::nullopt,
                   std::optional<std::uint16_t> port = std::nullopt,
                   std::optional<std::string> identity_file = std::nullopt) {
  SshConfigHost entry;
  entry.host = std::move(alias);
  entry.hostName = std::move(host_name);
  entry.user = std::move(user);
  entry.port = port;
  entry.identityFile = std::move(identity_file);
  return entry;
}

// Quote characters at either end of a value are removed while inner ones stay, so `""root admin"`
// gives root admin; a # inside a value is kept and a line starting with # is ignored; a bare Host,
// Match and Include do not end a block, but a Host of only wildcards does.
TEST(ParseSshConfig, Table) {
  using Hosts = std::vector<SshConfigHost>;
  // Rules the table fixes: aliases containing * or ? are skipped and the first other alias names
  // the block; keywords match in any case; only white space separates keyword and value, so
  // key=value lines are ignored; a port outside 0 to 65535 or not a plain number clears an earlier
  // one, and a leading plus is accepted; later lines win; lines before the first Host are ignored;
  // repeated aliases stay separate blocks.
  const struct {
    const char* name;
    std::string text;
    Hosts hosts;
  } cases[] = {
      {"empty", "", {}},
      {"full block",
       "Host web\n  HostName 10.0.0.5\n  User deploy\n  Port 2222\n  IdentityFile ~/.ssh/web\n",
       {host("web", "10.0.0.5", "deploy", 2222, "~/.ssh/web")}},
      {"wildcard block applies to nothing", "Host *\n  User root\nHost a\n", {host("a")}},
      {"first concrete alias", "Host prod-* db1 db2\n  User x\n", {host("db1", {}, "x")}},
      {"question mark is a wildcard", "Host db? real\n", {host("real")}},
      {"keyword case",
       "host a\nHOST b\nHoSt c\n  hOsTnAmE h\n",
       {host("a"), host("b"), host("c", "h")}},
      {"equals is not a separator", "Host a\n  HostName=db1\n  User=root\n", {host("a")}},
      {"bad port clears it", "Host a\n  Port 2222\n  Port abc\n", {host("a")}},
      {"ports",
       "Host a\n Port +2222\nHost b\n Port 70000\nHost c\n Port 0\nHost d\n Port 65535\n"
       "Host e\n Port -1\nHost f\n Port +\nHost g\n Port 22 x\n",
       {host("a", {}, {}, 2222), host("b"), host("c", {}, {}, 0), host("d", {}, {}, 65535),
        host("e"), host("f"), host("g")}},
      {"later line wins", "Host a\n User one\n User two\n", {host("a", {}, "two")}},
      {"quotes stripped at the ends only",
       "Host a\n User \"\"root admin\"\n IdentityFile \"~/my \"key\".pem\"\n",
       {host("a", {}, "root admin", {}, "~/my \"key\".pem")}},
      {"hash inside a value stays",
       "Host a\n User root # admin\n# User comment\n",
       {host("a", {}, "root # admin")}},
      {"lines before the first Host", "User root\nHostName x\nPort 1\nHost a\n", {host("a")}},
      {"bare Host keeps the block", "Host a\nHost\n User u\n", {host("a", {}, "u")}},
      {"Match does not end the block",
       "Host a\nMatch user x\n User u\nInclude other\n",
       {host("a", {}, "u")}},
      {"windows line ends and tabs",
       "Host\ta\r\n\tHostName\th\r\n\tUser  u \r\n",
       {host("a", "h", "u")}},
      {"unicode white space",
       "Host\xC2\xA0"
       "a\xE2\x80\x83\n User\xE3\x80\x80u\n",
       {host("a", {}, "u")}},
      {"repeated blocks are not merged",
       "Host a\n User one\nHost a\n Port 2\n",
       {host("a", {}, "one"), host("a", {}, {}, 2)}},
      {"all-wildcard Host ends the block before it", "Host a\nHost *\n User u\n", {host("a")}},
      {"no trailing line feed", "Host a\n User u", {host("a", {}, "u")}},
      {"value keeps its case", "Host MyBox\n User Admin\n", {host("MyBox", {}, "Admin")}},
  };
  // Each case compares the whole host list, so an extra or missing entry fails it.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ssh_config(c.text), c.hosts) << c.name;
  }
}

// read_ssh_config reads HOME; each case sets it for the one call.
class ReadSshConfig : public ::testing::Test {
 protected:
  // Keeps HOME, if set, so TearDown can put back the environment the tests change.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home != nullptr) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  // Written in binary mode so carriage returns and non-UTF-8 bytes reach the file exactly as
  // given.
  void write_config(std::string_view text) {
    fs::create_directories(home_.path() / ".ssh");
    std::ofstream(home_.path() / ".ssh" / "config", std::ios::binary) << text;
  }
  lk::test::TempDir home_;
  std::optional<std::string> saved_;
};

// An unset HOME and one that is not valid UTF-8 give the same error; a HOME without .ssh yields an
// empty list, not an error; a config that is not valid UTF-8 fails.
TEST_F(ReadSshConfig, HomeAndFile) {
  ::unsetenv("HOME");
  auto no_home = lk::store::read_ssh_config();
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "HOME not set");

  ::setenv("HOME", "/home/\xFF", 1);
  auto bad_home = lk::store::read_ssh_config();
  ASSERT_FALSE(bad_home);
  EXPECT_EQ(bad_home.error(), "HOME not set");

  ::setenv("HOME", home_.path().c_str(), 1);
  auto no_folder = lk::store::read_ssh_config();
  ASSERT_TRUE(no_folder) << no_folder.error();
  EXPECT_TRUE(no_folder->empty());

  write_config("Host a\n User u\n");
  auto hosts = lk::store::read_ssh_config();
  ASSERT_TRUE(hosts) << hosts.error();
  EXPECT_EQ(*hosts, std::vector<SshConfigHost>{host("a", {}, "u")});

  write_config("Host a\n User \xFF\n");
  auto not_utf8 = lk::store::read_ssh_config();
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "stream did not contain valid UTF-8");
}

// The command answers the parsed list as JSON with camelCase keys and null for every absent field.
TEST_F(ReadSshConfig, CommandAnswersJsonWithNulls) {
  ::setenv("HOME", home_.path().c_str(), 1);
  write_config("Host a\n Port 2200\nHost b\n HostName h\n User u\n IdentityFile ~/k\n");
  lk::test::Harness harness;
  auto answer = harness.call("read_ssh_config");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value,
            R"([{"host":"a","hostName":null,"user":null,"port":2200,"identityFile":null},)"
            R"({"host":"b","hostName":"h","user":"u","port":null,"identityFile":"~/k"}])");
}

}  // namespace
