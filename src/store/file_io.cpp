/*
 * Provides the store's raw file access: reading whole files with a missing file treated as absent,
 * and replacing a file through a temporary in the same folder. replace_file writes via
 * fill_temporary, renames over the target, then flushes the folder with sync_folder.
 * FileDescriptor closes on every return, and the success paths close explicitly so close errors
 * are reported. make_private_dir creates folders with mode 0700, recursing for missing parents.
 */
#include "store/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "json/utf8.h"
#include "store/io_error.h"

namespace lk::store {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the error that a delayed write may surface here.
  Status close() {
    const int fd = fd_;
    // fd_ is cleared before the close, so the destructor never closes it a second time even when
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) return io_error(errno);
    return {};
  }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked; the loop continues with the rest and retries on
    // EINTR.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  // An fsync on the folder's descriptor flushes its entries, the rename included.
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return io_error(errno);
  if (::fsync(fd.get()) != 0) return io_error(errno);
  return fd.close();
}

// Writes and flushes the temporary file; the caller removes it on failure.
Status fill_temporary(FileDescriptor fd, std::string_view bytes) {
  LK_CHECK(write_all(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return io_error(errno);
  return fd.close();
}

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means a part of the path is not a folder, which counts as absent, like ENOENT.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return io_error(errno);
  }
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return io_error(errno);
  std::string bytes;
  // Reads until end of file, 64 KiB at a time, instead of relying on the size from stat.
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(bytes));
}

Result<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path) {
  auto text = LK_TRY(read_file_if_present(path));
  // The UTF-8 check runs only on a present file; an absent one still answers nullopt.
  if (text && !utf8::is_valid(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  // A bare file name uses "." as its folder, both for the temporary and for the sync.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  // Example: "data.bin" gives ".data.bin.tmp-XXXXXX", and mkostemp replaces the X's with a unique
  // suffix.
  std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp creates the file with mode 0600.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  Status filled = fill_temporary(FileDescriptor(fd), bytes);
  // The rename runs only after a successful fill. Because it is in the same folder, it replaces
  // the target in one step.
  if (filled && ::rename(temporary.c_str(), path.c_str()) != 0) filled = io_error(errno);
  if (!filled) {
    ::unlink(temporary.c_str());
    return filled;
  }
  // The rename is durable only once the folder's entry is on disk.
  return sync_folder(folder);
}

Status make_private_dir(const std::filesystem::path& path) {
  // Example: for "/a/b/c" with "/a" missing, mkdir fails with ENOENT. The call recurses to "/a/b"
  // and then "/a", creates "/a" and "/a/b", then retries "c".
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  int error = errno;
  // Recursion stops at the root, whose parent_path is itself.
  if (error == ENOENT && path.has_relative_path() && path.parent_path() != path) {
    LK_CHECK(make_private_dir(path.parent_path()));
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    error = errno;
  }
  struct stat info {};
  // EEXIST is accepted only if the existing entry is a folder; its mode is left as it is.
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return io_error(error);
}

}  // namespace lk::store
