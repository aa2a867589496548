// What the SFTP command tests share: a remote work folder on the fixture's
// server (the server runs on this machine, so the tests arrange and inspect
// it directly), owned by an ordinary user, since root would pass every
// permission check; and calls of the commands logged in as that user.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace lk::test {

class SftpTest : public ::testing::Test {
 protected:
  SftpTest();
  ~SftpTest() override;

  // `params` for the key user on the fixture, or on `port` (a closed port
  // proves a command answered without connecting).
  nlohmann::json params() const;
  nlohmann::json params_on(std::uint16_t port) const;

  // Calls `name` with `args` and `params` (unless args holds its own).
  CallResult call(const std::string& name, nlohmann::json args);

  // Calls `command` with each path (and `args`) and expects its error text.
  struct Refusal {
    std::string path;
    std::string error;
  };
  void expect_refused(const std::string& command, const std::vector<Refusal>& cases,
                      const nlohmann::json& args = nlohmann::json::object());

  // A file or folder under the work folder, owned by the user.
  std::filesystem::path make_file(const std::string& name, const std::string& content,
                                  unsigned mode = 0644);
  std::filesystem::path make_dir(const std::string& name, unsigned mode = 0755);
  std::filesystem::path make_fifo(const std::string& name);
  void give_to_user(const std::filesystem::path& path);

  const SshFixture& fx = SshFixture::get();
  ScopedHome fixture_home{fx.home()};  // its known_hosts lets connect through
  TempDir work_dir;
  std::filesystem::path work;  // the work folder, as the server sees it too
  Harness harness;

 private:
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// What connect answers for a port that refuses connections (ClosedPort).
std::string refused_text(std::uint16_t port);

// Bytes of `size` that follow no short period.
std::string pattern(std::size_t size);
std::string b64(const std::string& bytes);

std::string read_local(const std::filesystem::path& path);
unsigned mode_of(const std::filesystem::path& path);

}  // namespace lk::test
