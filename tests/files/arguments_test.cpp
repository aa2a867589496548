// What every SFTP command answers before it connects: argument errors, and
// paths holding a NUL byte (the server would never answer those).
#include <gtest/gtest.h>

#include "sftp_fixture.h"

namespace lk::test {
namespace {

class SftpArguments : public SftpTest {};

TEST_F(SftpArguments, NulInAPathIsRefusedWithoutConnecting) {
  // The commands are pointed at closed.port, yet every expected answer is a path error, so the NUL
  // check comes before any connection is tried.
  ClosedPort closed;
  // The length argument keeps all three bytes; built from the literal alone the string would stop
  // at the NUL and hold only "a".
  const std::string nul("a\0b", 3);
  const std::string cause = "path provided contains a 0 byte";
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;
  };
  // Each error starts with the operation and the path; rename names the from path even when only
  // to holds the NUL, and rmdir adds the directory-must-be-empty suffix.
  const Case cases[] = {
      {"sftp_list", {{"path", nul}}, "could not list " + nul + ": " + cause},
      {"sftp_read", {{"path", nul}}, "stat " + nul + ": " + cause},
      {"sftp_write", {{"path", nul}, {"contentB64", ""}}, "create " + nul + ": " + cause},
      {"sftp_mkdir", {{"path", nul}}, "mkdir " + nul + ": " + cause},
      {"sftp_remove", {{"path", nul}, {"isDir", false}}, "rm " + nul + ": " + cause},
      {"sftp_remove",
       {{"path", nul}, {"isDir", true}},
       "rmdir " + nul + ": " + cause + " (directory must be empty)"},
      {"sftp_rename", {{"from", nul}, {"to", "b"}}, "rename " + nul + ": " + cause},
      {"sftp_rename", {{"from", "a"}, {"to", nul}}, "rename a: " + cause},
      {"sftp_download", {{"path", nul}}, "open " + nul + ": " + cause},
  };
  // c is a copy because params is added to its args before each call.
  for (auto c : cases) {
    c.args["params"] = params_on(closed.port);
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.error) << c.command;
  }
}

TEST_F(SftpArguments, ReadInOrderAndNamed) {
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;
  };
  // Each row breaks one argument; the error names the first key that cannot be read and, for
  // params, the first field missing from it, here username.
  const Case cases[] = {
      {"sftp_list",
       {{"path", "/"}},
       "invalid args `params` for command `sftp_list`: command sftp_list missing required key "
       "params"},
      {"sftp_read",
       {{"params", {{"host", "h"}}}, {"path", "/"}},
       "invalid args `params` for command `sftp_read`: missing field `username`"},
      {"sftp_write",
       {{"params", params()}, {"path", "/x"}},
       "invalid args `contentB64` for command `sftp_write`: command sftp_write missing required "
       "key contentB64"},
      {"sftp_remove",
       {{"params", params()}, {"path", "/x"}, {"isDir", "yes"}},
       "invalid args `isDir` for command `sftp_remove`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"sftp_rename",
       {{"params", params()}, {"to", "/b"}},
       "invalid args `from` for command `sftp_rename`: command sftp_rename missing required key "
       "from"},
      {"sftp_download",
       {{"params", params()}, {"path", 5}},
       "invalid args `path` for command `sftp_download`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    // harness.call takes the arguments exactly as written, so a missing or partial params reaches
    // the command as it stands.
    auto answer = harness.call(c.command, c.args.dump());
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.error) << c.command;
  }
}

}  // namespace
}  // namespace lk::test
