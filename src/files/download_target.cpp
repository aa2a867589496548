#include "files/download_target.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "json/utf8.h"
#include "ssh/errors.h"

namespace lk {
namespace {

constexpr std::string_view kFallbackName = "download";

// An empty or relative HOME would put Downloads wherever the process happens
// to run, so it counts as not set.
Result<std::string> home_folder() {
  const char* home = ::getenv("HOME");
  if (home == nullptr || home[0] != '/' || !utf8::is_valid(home)) return fail("HOME not set");
  return std::string(home);
}

}  // namespace

std::string download_name(std::string_view remote_path) {
  // The last component, as a path's components read: empty parts and "."
  // are not components.
  std::string_view last;
  std::size_t start = 0;
  while (start <= remote_path.size()) {
    std::size_t end = remote_path.find('/', start);
    if (end == std::string_view::npos) end = remote_path.size();
    std::string_view part = remote_path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::string(kFallbackName);
  return std::string(last);
}

Result<DownloadTarget> DownloadTarget::create(std::string_view name) {
  std::string folder_path = LK_TRY(home_folder());
  if (folder_path.back() != '/') folder_path.push_back('/');
  folder_path.append("Downloads");

  int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return fail(ssh::system_error_text(errno));
  // Exclusive creation refuses every name that exists, a dangling link
  // included, and never follows a link: the next number is tried instead.
  std::string candidate(name);
  for (std::uint64_t n = 1;; ++n) {
    int file = ::openat(folder, candidate.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file >= 0)
      return DownloadTarget(folder, file, std::move(folder_path), std::move(candidate));
    if (errno != EEXIST) {
      int error = errno;
      ::close(folder);
      return fail(ssh::system_error_text(error));
    }
    candidate = std::to_string(n) + "-" + std::string(name);
  }
}

DownloadTarget::DownloadTarget(DownloadTarget&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      file_(std::exchange(other.file_, -1)),
      folder_path_(std::move(other.folder_path_)),
      name_(std::move(other.name_)),
      finished_(std::exchange(other.finished_, true)) {}

DownloadTarget::~DownloadTarget() {
  if (file_ >= 0) ::close(file_);
  if (folder_ >= 0) {
    if (!finished_) ::unlinkat(folder_, name_.c_str(), 0);
    ::close(folder_);
  }
}

Status DownloadTarget::write(std::span<const char> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(file_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(ssh::system_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::string> DownloadTarget::finish() {
  // close reports late write errors on some file systems.
  int result = ::close(std::exchange(file_, -1));
  if (result != 0 && errno != EINTR) return fail(ssh::system_error_text(errno));
  finished_ = true;
  return folder_path_ + "/" + name_;
}

}  // namespace lk
