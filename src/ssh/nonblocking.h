// The one way to drive libssh2 in non-blocking mode. A call that answers
// LIBSSH2_ERROR_EAGAIN is repeated, the same call with the same arguments,
// after poll() says the socket is ready in the directions that
// libssh2_session_block_directions reports, until a deadline; the wait can
// also end early when an extra descriptor (a terminal's eventfd) is readable.
//
//   session.set_blocking(false);
//   auto deadline = deadline_after(session.timeout());
//   int rc = retry(session, deadline, [&] { return libssh2_channel_write(ch, p, n); });
//   if (rc == LIBSSH2_ERROR_TIMEOUT) ...                 // deadline passed
//
//   for (;;) {                                           // a reader that also takes messages
//     ... read until EAGAIN ...
//     auto woke = wait_socket(session, deadline, event_fd);
//     if (woke == Wake::extra) handle_messages();
//     if (woke == Wake::timeout) break;
//   }
#pragma once

#include <libssh2.h>

#include <chrono>
#include <type_traits>

#include "ssh/session.h"

namespace lk::ssh {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Now plus `milliseconds`; 0 or less means no deadline.
Deadline deadline_after(long milliseconds);
inline constexpr Deadline kNoDeadline = Deadline::max();

enum class Wake {
  socket,   // the socket is ready as libssh2 asked: repeat the call
  extra,    // the extra descriptor is readable (the socket may be ready too)
  timeout,  // the deadline passed first
  error,    // poll itself failed
};

// Waits for the session's socket in the directions libssh2 last blocked on
// (reading when it names none), for `extra_fd` to be readable when it is not
// -1, or for the deadline.
Wake wait_socket(const Session& session, Deadline deadline, int extra_fd = -1);

// Records a wait that ended without the socket (timeout or error) as the
// session's last error, and gives its code (LIBSSH2_ERROR_TIMEOUT or
// LIBSSH2_ERROR_SOCKET_RECV).
int note_wait_failure(const Session& session, Wake woke);

// Repeats `call` while it answers LIBSSH2_ERROR_EAGAIN, waiting with
// wait_socket in between. For calls answering an int: the call's last answer,
// LIBSSH2_ERROR_TIMEOUT when the deadline passed, LIBSSH2_ERROR_SOCKET_RECV
// when the wait failed. For calls answering a pointer (channel and SFTP
// handles): the pointer, or null with the session's last error telling why.
template <class Call>
auto retry(const Session& session, Deadline deadline, Call&& call) -> decltype(call()) {
  using R = decltype(call());
  for (;;) {
    R answer = call();
    if constexpr (std::is_pointer_v<R>) {
      if (answer != nullptr || libssh2_session_last_errno(session.raw()) != LIBSSH2_ERROR_EAGAIN) {
        return answer;
      }
    } else {
      if (answer != LIBSSH2_ERROR_EAGAIN) return answer;
    }
    Wake woke = wait_socket(session, deadline);
    if (woke == Wake::socket) continue;
    int code = note_wait_failure(session, woke);
    if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      return static_cast<R>(code);
    }
  }
}

}  // namespace lk::ssh
