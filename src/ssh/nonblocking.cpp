/*
 * Turns libssh2's EAGAIN into a wait on the session socket. wait_socket polls in the directions
 * libssh2 last blocked on, plus an optional extra descriptor, until a deadline. note_wait_failure
 * stores a failed wait as the session's last error, so callers read it like any libssh2 error.
 */
#include "ssh/nonblocking.h"

#include <poll.h>

#include <array>
#include <cerrno>

namespace lk::ssh {

Deadline deadline_after(long milliseconds) {
  // A non-positive time-out becomes kNoDeadline, the largest time point, and poll then waits
  // without limit.
  if (milliseconds <= 0) return kNoDeadline;
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

Wake wait_socket(const Session& session, Deadline deadline, int extra_fd) {
  int directions = libssh2_session_block_directions(session.raw());
  short events = 0;
  if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
  if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
  if (events == 0) events = POLLIN;

  std::array<pollfd, 2> fds{{{session.fd(), events, 0}, {extra_fd, POLLIN, 0}}};
  nfds_t count = extra_fd >= 0 ? 2 : 1;
  for (;;) {
    int timeout_ms = -1;
    if (deadline != kNoDeadline) {
      // Rounding up keeps a wait with under a millisecond left from spinning at a zero time-out,
      // and the clamp keeps the count inside an int.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Wake::timeout;
      timeout_ms = left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
    }
    int ready = ::poll(fds.data(), count, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wake::error;
    }
    if (ready == 0) {
      if (deadline != kNoDeadline && Clock::now() >= deadline) return Wake::timeout;
      continue;
    }
    // The extra descriptor is checked first, so its messages are not held back by a busy socket.
    if (count == 2 && (fds[1].revents & POLLIN)) return Wake::extra;
    if (fds[0].revents & (events | POLLHUP | POLLERR)) {
      // A hang-up or error still lets libssh2 read what is left and report it.
      return Wake::socket;
    }
    if (fds[0].revents & POLLNVAL) return Wake::error;
  }
}

int note_wait_failure(const Session& session, Wake woke) {
  bool timed_out = woke == Wake::timeout;
  int code = timed_out ? LIBSSH2_ERROR_TIMEOUT : LIBSSH2_ERROR_SOCKET_RECV;
  libssh2_session_set_last_error(
      session.raw(), code, timed_out ? "Timed out waiting on socket" : "Error waiting on socket");
  return code;
}

}  // namespace lk::ssh
