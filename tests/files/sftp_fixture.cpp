/*
 * Implements the shared SFTP test fixture. The constructor looks up the fixture's key user and
 * makes a work folder that user owns. The make_ helpers create files, folders and pipes there and
 * hand each to that user. call and expect_refused send commands through the harness with that
 * user's connection params. The free helpers build test bytes and Base64 text, and read files and
 * modes back from the local disk the server also uses.
 */
#include "sftp_fixture.h"

#include <pwd.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "json/base64.h"
#include "json/record.h"

namespace lk::test {

namespace fs = std::filesystem;

SftpTest::SftpTest() : work(work_dir.path() / "work") {
  // Throws instead of failing an assertion, so a missing user stops the test before any file is
  // made.
  const passwd* user = ::getpwnam(fx.key_user().c_str());
  if (user == nullptr) throw std::runtime_error("no user " + fx.key_user());
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  // The temporary folder is root's and private; the work folder is the user's.
  fs::permissions(work_dir.path(), fs::perms(0755));
  // Must come after uid_ and gid_ are set, because make_dir hands the new folder to that user.
  make_dir("work");
}

SftpTest::~SftpTest() = default;

nlohmann::json SftpTest::params_on(std::uint16_t port) const {
  ConnectionParams params = fx.key_params();
  params.port = port;
  // Goes through json::write, so the object has the shape a ConnectionParams is written in, then
  // parses it into nlohmann::json for call.
  return nlohmann::json::parse(json::write(params));
}

nlohmann::json SftpTest::params() const { return params_on(fx.port()); }

CallResult SftpTest::call(const std::string& name, nlohmann::json args) {
  // A caller's own params, such as params_on a closed port, take precedence; otherwise the
  // fixture's are added.
  if (!args.contains("params")) args["params"] = params();
  return harness.call(name, args.dump());
}

void SftpTest::expect_refused(const std::string& command, const std::vector<Refusal>& cases,
                              const nlohmann::json& args) {
  for (const auto& c : cases) {
    nlohmann::json with_path = args;
    // Each case sets path on a fresh copy of args, so one case never leaks into the next.
    with_path["path"] = c.path;
    auto answer = call(command, with_path);
    EXPECT_FALSE(answer.ok) << command << " " << c.path;
    EXPECT_EQ(answer.value, c.error) << command;
  }
}

fs::path SftpTest::make_fifo(const std::string& name) {
  fs::path path = work_dir.path() / name;
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path.string());
  give_to_user(path);
  return path;
}

void SftpTest::give_to_user(const fs::path& path) {
  // lchown changes a symbolic link itself rather than its target; any failure throws with the
  // path.
  if (::lchown(path.c_str(), uid_, gid_) != 0) throw std::runtime_error("lchown " + path.string());
}

fs::path SftpTest::make_file(const std::string& name, const std::string& content, unsigned mode) {
  fs::path path = work_dir.path() / name;
  // The temporary stream is flushed and closed at the end of this statement, before ownership and
  // mode change.
  std::ofstream(path, std::ios::binary) << content;
  give_to_user(path);
  ::chmod(path.c_str(), mode);
  return path;
}

fs::path SftpTest::make_dir(const std::string& name, unsigned mode) {
  fs::path path = work_dir.path() / name;
  fs::create_directory(path);
  give_to_user(path);
  ::chmod(path.c_str(), mode);
  return path;
}

std::string refused_text(std::uint16_t port) {
  return "TCP connection to 127.0.0.1:" + std::to_string(port) +
         " failed: Connection refused (os error 111)";
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // For example, i = 1 gives 7919 >> 5 = 247, and i = 2 gives 15838 >> 5 = 494, which the cast to
  // char truncates to 238.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
  return bytes;
}

std::string b64(const std::string& bytes) {
  return base64::encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string read_local(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // Keeps the set-id, sticky and permission bits and drops the file type bits; a failed lstat
  // gives 0.
  return st.st_mode & 07777;
}

}  // namespace lk::test
