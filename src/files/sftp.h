// SFTP on a connected session: the subsystem and its file and folder handles,
// each closed by its owner (handles before the subsystem, the subsystem before
// the session), and one thin wrapper per SFTP request. Every failure is the
// SSH library's error text; callers put their own message around it.
#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/result.h"
#include "ssh/session.h"

namespace lk {

class SftpHandle {
 public:
  explicit SftpHandle(LIBSSH2_SFTP_HANDLE* handle) : handle_(handle) {}
  SftpHandle(SftpHandle&& other) noexcept;
  SftpHandle& operator=(SftpHandle&&) = delete;
  SftpHandle(const SftpHandle&) = delete;
  SftpHandle& operator=(const SftpHandle&) = delete;
  ~SftpHandle();  // a failure to close is not reported

  LIBSSH2_SFTP_HANDLE* get() const { return handle_; }

 private:
  LIBSSH2_SFTP_HANDLE* handle_;
};

class Sftp {
 public:
  // Starts the subsystem; fails with "SFTP unavailable: {}".
  static Result<Sftp> start(ssh::Session& session);
  Sftp(Sftp&& other) noexcept;
  Sftp& operator=(Sftp&&) = delete;
  Sftp(const Sftp&) = delete;
  Sftp& operator=(const Sftp&) = delete;
  ~Sftp();

  Result<SftpHandle> open_dir(const std::string& path);
  // `flags` are LIBSSH2_FXF_*; `mode` applies only to a file the server creates.
  Result<SftpHandle> open_file(const std::string& path, unsigned long flags, long mode);

  // One folder entry with its attributes; an empty optional at the end of the folder.
  struct DirEntry {
    std::string name;
    LIBSSH2_SFTP_ATTRIBUTES attrs;
  };
  Result<std::optional<DirEntry>> read_dir(SftpHandle& dir);

  Result<LIBSSH2_SFTP_ATTRIBUTES> stat(const std::string& path);  // follows links
  // Bytes read into `buffer`, 0 at the end of the file.
  Result<std::size_t> read(SftpHandle& file, std::span<char> buffer);
  // Bytes the server acknowledged, possibly fewer than offered.
  Result<std::size_t> write(SftpHandle& file, std::span<const char> bytes);

  Status mkdir(const std::string& path, long mode);
  Status rmdir(const std::string& path);
  Status unlink(const std::string& path);
  Status rename(const std::string& from, const std::string& to, long flags);

 private:
  Sftp(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp) : session_(session), sftp_(sftp) {}
  // The SSH library's error text of the request that just failed.
  Error last_error() const;

  LIBSSH2_SESSION* session_;
  LIBSSH2_SFTP* sftp_;
  std::string name_buffer_;  // read_dir's, kept for the whole listing
};

// True when the attributes carry a file type and it is not a regular file
// (a folder, a device, a pipe): such a file may never reach its end.
bool known_non_regular(const LIBSSH2_SFTP_ATTRIBUTES& attrs);

}  // namespace lk
