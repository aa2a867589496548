/*
 * Implements the move-only owners of a socket, a libssh2 session and a channel. A Session is built
 * by create from an already connected Socket and then holds it. Dropping or move-assigning a
 * Session frees the libssh2 session before it closes the socket. A Channel keeps only a pointer to
 * its Session, so that Session object must stay in place while its channels exist. Both reset
 * paths run the free in blocking mode with a capped time-out.
 */
#include "ssh/session.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "ssh/errors.h"
#include "ssh/library.h"

namespace lk::ssh {

namespace {
// Dropping a channel waits for the server's close at most this long, so a dead
// peer cannot hold the dropping thread for a whole session time-out.
constexpr long kChannelDropTimeoutMs = 5000;
}  // namespace

Socket::~Socket() {
  // A descriptor of -1 marks an empty socket, as left by default construction or by release, so
  // nothing is closed for it.
  if (fd_ >= 0) ::close(fd_);
}

// The self-move check matters because the own descriptor is closed before the other's is taken;
// without it a self-move would close its own descriptor.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// Hands the descriptor to the caller, who must then close it; this Socket is left at -1, so its
// destructor does nothing.
int Socket::release() { return std::exchange(fd_, -1); }

Result<Session> Session::create(Socket socket) {
  ensure_library();
  LIBSSH2_SESSION* session = libssh2_session_init();
  // Only an allocation failure is reported here; the by-value `socket` is then destroyed on
  // return, which closes it.
  if (session == nullptr) return fail(code_error_text(LIBSSH2_ERROR_ALLOC));
  return Session(session, std::move(socket));
}

Session::~Session() { reset(); }

// The moved-from session is left with a null handle and an empty socket, so its destructor's reset
// frees nothing.
Session::Session(Session&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), socket_(std::move(other.socket_)) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    // This object's own session and socket are released first, so the old handle is freed before
    // the other's is taken.
    reset();
    session_ = std::exchange(other.session_, nullptr);
    socket_ = std::move(other.socket_);
  }
  return *this;
}

void Session::reset() {
  if (session_ != nullptr) {
    // Freeing closes open channels; in non-blocking mode it could give up
    // half-way, so it always runs blocking, within a short bound.
    libssh2_session_set_blocking(session_, 1);
    long bound = libssh2_session_get_timeout(session_);
    // Example: a bound of 0 (no limit) or 30000 ms becomes 5000 ms; a bound of 2000 ms is kept.
    // The bound is not restored, since the handle is freed next.
    if (bound == 0 || bound > kChannelDropTimeoutMs)
      libssh2_session_set_timeout(session_, kChannelDropTimeoutMs);
    // The handle is freed here, before the socket is replaced below, so libssh2 can still use the
    // descriptor while it tears down.
    libssh2_session_free(std::exchange(session_, nullptr));
  }
  // Move-assigning an empty Socket closes the old descriptor.
  socket_ = Socket();
}

void Session::set_timeout(long milliseconds) const {
  libssh2_session_set_timeout(session_, milliseconds);
}
long Session::timeout() const { return libssh2_session_get_timeout(session_); }
void Session::set_blocking(bool blocking) const {
  libssh2_session_set_blocking(session_, blocking ? 1 : 0);
}
bool Session::blocking() const { return libssh2_session_get_blocking(session_) != 0; }

std::string Session::error_text(int code) const { return session_error_text(session_, code); }
std::string Session::last_error_text() const { return ssh::last_error_text(session_); }

// On failure the message is the session's last libssh2 error. The channel stores the address of
// `session`, so that Session object must not be moved while the channel lives.
Result<Channel> Channel::open_session(const Session& session) {
  LIBSSH2_CHANNEL* channel = libssh2_channel_open_session(session.raw());
  if (channel == nullptr) return fail(session.last_error_text());
  return Channel(session, channel);
}

Channel::~Channel() { reset(); }

// The moved-from channel keeps its session pointer but has a null handle, so its reset returns at
// once.
Channel::Channel(Channel&& other) noexcept
    : session_(other.session_), channel_(std::exchange(other.channel_, nullptr)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
  if (this != &other) {
    reset();
    session_ = other.session_;
    channel_ = std::exchange(other.channel_, nullptr);
  }
  return *this;
}

void Channel::reset() {
  if (channel_ == nullptr) return;
  LIBSSH2_SESSION* raw = session_->raw();
  // Blocking and briefly bounded, whatever mode the owner left the session in.
  int was_blocking = libssh2_session_get_blocking(raw);
  long timeout = libssh2_session_get_timeout(raw);
  libssh2_session_set_blocking(raw, 1);
  // The same cap as for the session: 0 or anything above 5000 ms becomes 5000 ms for the free.
  if (timeout == 0 || timeout > kChannelDropTimeoutMs)
    libssh2_session_set_timeout(raw, kChannelDropTimeoutMs);
  libssh2_channel_free(std::exchange(channel_, nullptr));
  libssh2_session_set_timeout(raw, timeout);
  libssh2_session_set_blocking(raw, was_blocking);
}

}  // namespace lk::ssh
