// RAII owners of an SSH connection: the TCP socket, the libssh2 session on it,
// and a channel of that session. All are move-only; a session and its
// channels are used by one thread at a time.
#pragma once

#include <libssh2.h>

#include <string>

#include "app/result.h"

namespace lk::ssh {

// A connected socket; closed on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// A libssh2 session over its own socket. Dropping it frees the session, then
// closes the socket; no disconnect message is sent.
class Session {
 public:
  // A new session (not yet handshaken) that owns `socket`; a failure is the
  // SSH library error text alone, and the socket is closed.
  static Result<Session> create(Socket socket);

  ~Session();
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  LIBSSH2_SESSION* raw() const { return session_; }
  int fd() const { return socket_.fd(); }

  // Settings of the libssh2 session (const: the handle itself does not change).
  // Bounds every blocking libssh2 call from now on (0: no bound).
  void set_timeout(long milliseconds) const;
  long timeout() const;
  // libssh2's blocking mode (the default) or non-blocking mode (see nonblocking.h).
  void set_blocking(bool blocking) const;
  bool blocking() const;

  // "[Session(n)] msg" for a call of this session that answered `code`.
  std::string error_text(int code) const;
  // "[Session(n)] msg" for the session's last error.
  std::string last_error_text() const;

 private:
  Session(LIBSSH2_SESSION* session, Socket socket)
      : session_(session), socket_(std::move(socket)) {}
  void reset();

  LIBSSH2_SESSION* session_ = nullptr;
  Socket socket_;
};

// A channel of a session; it must not outlive its session. Dropping it closes
// and frees the channel, waiting at most a few seconds for the server.
class Channel {
 public:
  Channel(const Session& session, LIBSSH2_CHANNEL* channel)
      : session_(&session), channel_(channel) {}
  ~Channel();
  Channel(Channel&& other) noexcept;
  Channel& operator=(Channel&& other) noexcept;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Opens a session channel; a failure is the SSH library error text alone.
  static Result<Channel> open_session(const Session& session);

  LIBSSH2_CHANNEL* raw() const { return channel_; }
  const Session& session() const { return *session_; }

 private:
  void reset();

  const Session* session_ = nullptr;
  LIBSSH2_CHANNEL* channel_ = nullptr;
};

}  // namespace lk::ssh
