/*
 * Wraps libssh2's SFTP calls. Sftp starts the subsystem on a session's raw handle and issues each
 * request, handing back open files and folders as SftpHandle objects that close themselves.
 * Failures go through last_error, which prefers the server's SFTP status and otherwise uses the
 * session's last error text. Read, write and readdir retry EAGAIN at once, with no wait on the
 * socket. read_dir reuses a single name buffer per Sftp for a whole listing.
 */
#include "files/sftp.h"

#include <utility>

#include "ssh/errors.h"

namespace lk {
namespace {

// Room for any name a server may send (file names are far shorter).
constexpr std::size_t kNameBuffer = std::size_t{64} * 1024;

// Lengths are cast to unsigned int, the type libssh2's path-length arguments take.
unsigned int length_of(const std::string& path) { return static_cast<unsigned int>(path.size()); }

}  // namespace

// The moved-from handle is nulled, so only one destructor closes it.
SftpHandle::SftpHandle(SftpHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SftpHandle::~SftpHandle() {
  if (handle_ != nullptr) libssh2_sftp_close_handle(handle_);
}

// The Sftp keeps the raw session pointer without owning it, so the session must outlive it.
Result<Sftp> Sftp::start(ssh::Session& session) {
  LIBSSH2_SESSION* raw = session.raw();
  LIBSSH2_SFTP* sftp = libssh2_sftp_init(raw);
  if (sftp == nullptr) return fail("SFTP unavailable: " + ssh::last_error_text(raw));
  return Sftp(raw, sftp);
}

// session_ is copied rather than cleared, because only sftp_ decides whether the destructor shuts
// anything down.
Sftp::Sftp(Sftp&& other) noexcept
    : session_(other.session_),
      sftp_(std::exchange(other.sftp_, nullptr)),
      name_buffer_(std::move(other.name_buffer_)) {}

Sftp::~Sftp() {
  if (sftp_ != nullptr) libssh2_sftp_shutdown(sftp_);
}

Error Sftp::last_error() const {
  // A status the server answered. The library also reports some faults of its
  // own (a short read it cannot place) as protocol errors, with no status.
  if (libssh2_session_last_errno(session_) == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    // FX_OK here means the protocol error was the library's own, so the session text is used
    // instead.
    unsigned long status = libssh2_sftp_last_error(sftp_);
    if (status != LIBSSH2_FX_OK) return Error{ssh::sftp_error_text(status)};
  }
  return Error{ssh::last_error_text(session_)};
}

Result<SftpHandle> Sftp::open_dir(const std::string& path) {
  LIBSSH2_SFTP_HANDLE* handle =
      libssh2_sftp_open_ex(sftp_, path.data(), length_of(path), 0, 0, LIBSSH2_SFTP_OPENDIR);
  if (handle == nullptr) return last_error();
  return SftpHandle(handle);
}

Result<SftpHandle> Sftp::open_file(const std::string& path, unsigned long flags, long mode) {
  LIBSSH2_SFTP_HANDLE* handle =
      libssh2_sftp_open_ex(sftp_, path.data(), length_of(path), flags, mode, LIBSSH2_SFTP_OPENFILE);
  if (handle == nullptr) return last_error();
  return SftpHandle(handle);
}

Result<std::optional<Sftp::DirEntry>> Sftp::read_dir(SftpHandle& dir) {
  // The 64 KiB buffer is allocated on first use and then kept, so a listing allocates it once.
  if (name_buffer_.empty()) name_buffer_.resize(kNameBuffer);
  DirEntry entry{};
  for (;;) {
    int length = libssh2_sftp_readdir_ex(dir.get(), name_buffer_.data(), name_buffer_.size(),
                                         nullptr, 0, &entry.attrs);
    if (length == LIBSSH2_ERROR_EAGAIN) continue;
    if (length < 0) return last_error();
    // A length of 0 marks the end of the folder and becomes an empty optional.
    if (length == 0) return std::optional<DirEntry>{};
    entry.name.assign(name_buffer_.data(), static_cast<std::size_t>(length));
    return std::optional<DirEntry>{std::move(entry)};
  }
}

Result<LIBSSH2_SFTP_ATTRIBUTES> Sftp::stat(const std::string& path) {
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (libssh2_sftp_stat_ex(sftp_, path.data(), length_of(path), LIBSSH2_SFTP_STAT, &attrs) != 0) {
    return last_error();
  }
  return attrs;
}

Result<std::size_t> Sftp::read(SftpHandle& file, std::span<char> buffer) {
  for (;;) {
    // Whatever count libssh2 returns is passed on, which may be less than the buffer.
    ssize_t n = libssh2_sftp_read(file.get(), buffer.data(), buffer.size());
    if (n == LIBSSH2_ERROR_EAGAIN) continue;
    if (n < 0) return last_error();
    return static_cast<std::size_t>(n);
  }
}

Result<std::size_t> Sftp::write(SftpHandle& file, std::span<const char> bytes) {
  for (;;) {
    ssize_t n = libssh2_sftp_write(file.get(), bytes.data(), bytes.size());
    if (n == LIBSSH2_ERROR_EAGAIN) continue;
    if (n < 0) return last_error();
    return static_cast<std::size_t>(n);
  }
}

Status Sftp::mkdir(const std::string& path, long mode) {
  if (libssh2_sftp_mkdir_ex(sftp_, path.data(), length_of(path), mode) != 0) return last_error();
  return {};
}

Status Sftp::rmdir(const std::string& path) {
  if (libssh2_sftp_rmdir_ex(sftp_, path.data(), length_of(path)) != 0) return last_error();
  return {};
}

Status Sftp::unlink(const std::string& path) {
  if (libssh2_sftp_unlink_ex(sftp_, path.data(), length_of(path)) != 0) return last_error();
  return {};
}

Status Sftp::rename(const std::string& from, const std::string& to, long flags) {
  if (libssh2_sftp_rename_ex(sftp_, from.data(), length_of(from), to.data(), length_of(to),
                             flags) != 0) {
    return last_error();
  }
  return {};
}

// Without the permissions flag the type is unknown, and the answer is false, so callers still try
// the file.
bool known_non_regular(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  return (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
         (attrs.permissions & LIBSSH2_SFTP_S_IFMT) != LIBSSH2_SFTP_S_IFREG;
}

}  // namespace lk
