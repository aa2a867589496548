#include "terminal/worker.h"

#include <libssh2.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "json/utf8.h"
#include "ssh/connect.h"
#include "ssh/errors.h"
#include "ssh/nonblocking.h"
#include "ssh/session.h"
#include "terminal/events.h"
#include "terminal/registry.h"

namespace lk {

namespace {

// One read, and the most output one `terminal-output` event carries.
constexpr std::size_t kChunkBytes = 8192;
// The longest the loop sleeps when neither the socket nor the queue wakes it.
// libssh2 may hold data it has already taken off the socket, so the loop never
// trusts poll() alone for longer than this.
constexpr long kIdleWaitMs = 15;

constexpr std::string_view kTerminalType = "xterm-256color";

// How a terminal ended: with a reason to report and the output still to
// show before it, or silently because the terminal was replaced.
struct End {
  std::optional<std::string> reason;
  std::string last_output = {};
};

void wipe(std::optional<std::string>& secret) {
  if (!secret) return;
  ::explicit_bzero(secret->data(), secret->size());
  secret.reset();
}

// The credentials are not needed once the session is authenticated; the
// copy this thread holds should not sit in memory for the terminal's life.
void wipe_secrets(ConnectionParams& params) {
  wipe(params.password);
  wipe(params.keyPassphrase);
  wipe(params.keyText);
}

// Emits decoded output in events of at most kChunkBytes, cut only between
// characters.
void emit_capped(AppHandle& app, std::string_view session_id, std::string text) {
  if (text.size() <= kChunkBytes) {
    if (!text.empty()) emit_terminal_output(app, session_id, std::move(text));
    return;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view piece = utf8::cut_at_char(rest, kChunkBytes);
    emit_terminal_output(app, session_id, std::string(piece));
    rest.remove_prefix(piece.size());
  }
}

// Serves an open shell channel in non-blocking mode until it ends.
//
// libssh2 1.10 refuses any other sending call while one call's packet is
// half-sent (it answers LIBSSH2_ERROR_BAD_USE), so a call that answers EAGAIN
// while the socket is full is remembered and repeated, alone, before anything
// else that may send. A write that waits only on the server's window sends
// nothing, so the loop meanwhile keeps reading (an echoing program would
// otherwise stop taking input) and keeps taking messages (a Close is honoured
// while a paste waits).
class ShellLoop {
 public:
  ShellLoop(TerminalStart& start, const ssh::Session& session, const ssh::Channel& channel)
      : start_(start), session_(session), channel_(channel.raw()) {}

  End run() {
    for (;;) {
      bool busy = false;
      // One message per pass, and it goes before reading.
      TerminalTake take = start_.receiver.try_take();
      switch (take.state) {
        case TerminalTake::State::disconnected:
          (void)libssh2_channel_close(channel_);
          return End{};
        case TerminalTake::State::message:
          if (std::holds_alternative<TerminalMsg::Close>(take.message->kind)) {
            (void)libssh2_channel_close(channel_);
            return End{"closed"};
          }
          accept(std::move(*take.message));
          busy = true;
          break;
        case TerminalTake::State::empty:
          break;
      }

      if (may_call(Call::write) && input_sent_ < input_.size()) {
        if (auto end = write_once(busy)) return std::move(*end);
      }
      if (may_call(Call::resize) && (resize_in_flight_ || resize_wanted_)) resize_once(busy);
      if (take.state == TerminalTake::State::empty && may_call(Call::read)) {
        if (auto end = read_once(busy)) return std::move(*end);
      }
      if (!busy) {
        auto woke =
            ssh::wait_socket(session_, ssh::deadline_after(kIdleWaitMs), start_.receiver.wake_fd());
        if (woke == ssh::Wake::error) {
          return End{"read error: " + ssh::system_error_text(errno)};
        }
      }
    }
  }

  // What the decoder still holds at the end, as text.
  std::string flush() { return decoder_.finish(); }

 private:
  enum class Call { none, write, resize, read };

  bool may_call(Call call) const { return half_sent_ == Call::none || half_sent_ == call; }

  // After a call answered EAGAIN: if libssh2 waits to send, the call holds a
  // half-sent packet and must be repeated before any other.
  void note_would_block(Call call) {
    bool sending =
        (libssh2_session_block_directions(session_.raw()) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
    half_sent_ = sending ? call : Call::none;
  }

  void accept(TerminalMsg message) {
    if (auto* data = std::get_if<TerminalMsg::Data>(&message.kind)) {
      if (input_sent_ == input_.size()) {
        input_ = std::move(data->text);
        input_sent_ = 0;
      } else {
        input_.append(data->text);
      }
    } else if (auto* size = std::get_if<TerminalMsg::Resize>(&message.kind)) {
      resize_wanted_ = *size;
    }
  }

  std::optional<End> write_once(bool& busy) {
    ssize_t rc =
        libssh2_channel_write(channel_, input_.data() + input_sent_, input_.size() - input_sent_);
    if (rc > 0) {
      input_sent_ += static_cast<std::size_t>(rc);
      half_sent_ = Call::none;
      busy = true;
      if (input_sent_ == input_.size()) {
        input_.clear();
        input_sent_ = 0;
      }
      return std::nullopt;
    }
    if (rc == 0) {  // the server's window is full: nothing was sent
      half_sent_ = Call::none;
      return std::nullopt;
    }
    if (rc == LIBSSH2_ERROR_EAGAIN) {
      note_would_block(Call::write);
      return std::nullopt;
    }
    return End{"write failed: " + session_.error_text(static_cast<int>(rc))};
  }

  // A refused window-change does not end the terminal.
  void resize_once(bool& busy) {
    if (!resize_in_flight_) resize_in_flight_ = std::exchange(resize_wanted_, std::nullopt);
    int rc =
        libssh2_channel_request_pty_size_ex(channel_, static_cast<int>(resize_in_flight_->cols),
                                            static_cast<int>(resize_in_flight_->rows), 0, 0);
    if (rc == LIBSSH2_ERROR_EAGAIN) {
      note_would_block(Call::resize);
      return;
    }
    half_sent_ = Call::none;
    resize_in_flight_.reset();
    busy = true;
  }

  std::optional<End> read_once(bool& busy) {
    ssize_t rc = libssh2_channel_read(channel_, buffer_.data(), buffer_.size());
    if (rc > 0) {
      half_sent_ = Call::none;
      busy = true;
      emit_capped(*start_.app, start_.session_id,
                  decoder_.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(rc))));
      return std::nullopt;
    }
    if (rc == 0) return End{"shell exited"};
    if (rc == LIBSSH2_ERROR_EAGAIN) {
      note_would_block(Call::read);
      if (libssh2_channel_eof(channel_) == 1) return End{"shell exited"};
      return std::nullopt;
    }
    return End{"read error: " + session_.error_text(static_cast<int>(rc))};
  }

  TerminalStart& start_;
  const ssh::Session& session_;
  LIBSSH2_CHANNEL* channel_;
  std::array<char, kChunkBytes> buffer_{};
  utf8::StreamDecoder decoder_;
  // Input not yet taken by the channel, in the order it was typed.
  std::string input_;
  std::size_t input_sent_ = 0;
  // The size being sent (repeated until it is out), and the next one to send.
  std::optional<TerminalMsg::Resize> resize_in_flight_;
  std::optional<TerminalMsg::Resize> resize_wanted_;
  Call half_sent_ = Call::none;
};

// Steps 2 to 4 of setting up: a session channel with a PTY and a shell.
Result<ssh::Channel> open_shell(const ssh::Session& session, std::uint32_t cols,
                                std::uint32_t rows) {
  ssh::Channel channel = LK_TRY(ssh::Channel::open_session(session));
  int rc = libssh2_channel_request_pty_ex(channel.raw(), kTerminalType.data(),
                                          static_cast<unsigned>(kTerminalType.size()), nullptr, 0,
                                          static_cast<int>(cols), static_cast<int>(rows), 0, 0);
  if (rc != 0) return fail("PTY request failed: " + session.error_text(rc));
  rc = libssh2_channel_shell(channel.raw());
  if (rc != 0) return fail("shell request failed: " + session.error_text(rc));
  return channel;
}

// Sets up and serves the shell. The channel and then the session are
// released when this returns, before the end is reported.
End serve_terminal(TerminalStart& start) {
  auto session = ssh::connect(start.params);
  if (!session) {
    std::string error = std::move(session).error();
    std::string red_line = red_line_around("Connection failed: " + error);
    return End{std::move(error), std::move(red_line)};
  }
  wipe_secrets(start.params);

  auto channel = open_shell(*session, start.cols, start.rows);
  if (!channel) {
    std::string error = std::move(channel).error();
    std::string red_line = red_line_around(error);
    return End{std::move(error), std::move(red_line)};
  }

  session->set_blocking(false);
  ShellLoop loop(start, *session, *channel);
  End end = loop.run();
  end.last_output = loop.flush();
  return end;
}

void run_terminal(TerminalStart& start) {
  End end = serve_terminal(start);
  // Reported only once the connection is gone: after `terminal-closed` this
  // thread does no more SSH work, so nothing of it outlives what the front
  // end (or a test, or the process's exit) takes to be the end.
  if (end.reason) {
    finish_terminal(*start.app, start.session_id, start.generation, *end.reason,
                    std::move(end.last_output));
  }
}

}  // namespace

void terminal_worker(TerminalStart start) noexcept {
  // Nothing a terminal does may end the application.
  try {
    run_terminal(start);
  } catch (const std::exception& e) {
    try {
      finish_terminal(*start.app, start.session_id, start.generation,
                      std::string("terminal thread failed: ") + e.what());
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing is left to report with
    }
  } catch (...) {
    try {
      finish_terminal(*start.app, start.session_id, start.generation,
                      "terminal thread failed: unknown error");
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
  }
}

}  // namespace lk
