#include "ssh/exec.h"

#include <array>
#include <utility>

#include "json/utf8.h"
#include "ssh/nonblocking.h"
#include "ssh/sudo.h"

namespace lk::ssh {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 31> kSignals{{
    {"HUP", 1},   {"INT", 2},     {"QUIT", 3},  {"ILL", 4},     {"TRAP", 5},  {"ABRT", 6},
    {"BUS", 7},   {"FPE", 8},     {"KILL", 9},  {"USR1", 10},   {"SEGV", 11}, {"USR2", 12},
    {"PIPE", 13}, {"ALRM", 14},   {"TERM", 15}, {"STKFLT", 16}, {"CHLD", 17}, {"CONT", 18},
    {"STOP", 19}, {"TSTP", 20},   {"TTIN", 21}, {"TTOU", 22},   {"URG", 23},  {"XCPU", 24},
    {"XFSZ", 25}, {"VTALRM", 26}, {"PROF", 27}, {"WINCH", 28},  {"IO", 29},   {"PWR", 30},
    {"SYS", 31},
}};

// Puts the session in non-blocking mode for the life of the object, then
// back in the mode it had.
class NonBlocking {
 public:
  explicit NonBlocking(const Session& session)
      : session_(session), was_blocking_(session.blocking()) {
    session_.set_blocking(false);
  }
  ~NonBlocking() { session_.set_blocking(was_blocking_); }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  const Session& session_;
  bool was_blocking_;
};

struct Streams {
  std::string out;
  std::string err;
};

// Reads both streams until end-of-file, waiting on the socket while neither
// has data; the session time-out bounds each silence. A failure means the
// command's status never came: the time-out is "Remote command timed out: {}",
// anything else the library's text alone.
Result<Streams> read_both(const Channel& channel) {
  const Session& session = channel.session();
  long timeout = session.timeout();
  Streams streams;
  NonBlocking non_blocking(session);
  std::array<char, 32768> buffer;
  auto deadline = deadline_after(timeout);
  for (;;) {
    bool progress = false;
    for (int stream : {0, SSH_EXTENDED_DATA_STDERR}) {
      std::string& into = stream == 0 ? streams.out : streams.err;
      for (;;) {
        ssize_t n = libssh2_channel_read_ex(channel.raw(), stream, buffer.data(), buffer.size());
        if (n > 0) {
          into.append(buffer.data(), static_cast<std::size_t>(n));
          progress = true;
          continue;
        }
        if (n == 0 || n == LIBSSH2_ERROR_EAGAIN) break;
        return fail(session.error_text(static_cast<int>(n)));
      }
    }
    if (libssh2_channel_eof(channel.raw()) == 1) return streams;
    if (progress) {
      deadline = deadline_after(timeout);
      continue;
    }
    Wake woke = wait_socket(session, deadline);
    if (woke == Wake::socket) continue;
    int code = note_wait_failure(session, woke);
    if (code == LIBSSH2_ERROR_TIMEOUT) {
      return fail("Remote command timed out: " + session.error_text(code));
    }
    return fail(session.error_text(code));
  }
}

// Reads a started command to its end and gives its result: standard output,
// then standard error (empty when merged).
Result<ExecResult> finish(const Channel& channel) {
  auto streams = LK_TRY(read_both(channel));
  // The server sends the exit status before it closes the channel.
  libssh2_channel_wait_closed(channel.raw());
  ExecResult result;
  result.exitCode = exit_code_of(channel);
  result.output = utf8::to_valid(streams.out) + utf8::to_valid(streams.err);
  return result;
}

}  // namespace

int signal_number(std::string_view name) {
  for (auto [known, number] : kSignals) {
    if (known == name) return number;
  }
  return 0;
}

std::optional<std::string> exit_signal(const Channel& channel) {
  char* name = nullptr;
  std::size_t length = 0;
  libssh2_channel_get_exit_signal(channel.raw(), &name, &length, nullptr, nullptr, nullptr,
                                  nullptr);
  if (name == nullptr) return std::nullopt;
  std::string signal(name, length);
  libssh2_free(channel.session().raw(), name);
  return signal;
}

std::int32_t exit_code_of(const Channel& channel) {
  if (auto signal = exit_signal(channel)) {
    int number = signal_number(*signal);
    return number == 0 ? 255 : 128 + number;
  }
  return libssh2_channel_get_exit_status(channel.raw());
}

Result<Channel> start_command(const Session& session, std::string_view command,
                              const std::optional<std::string>& sudo_password, Stderr stderr_mode) {
  auto prepared = prepare_command(command, sudo_password);
  auto channel = LK_TRY(Channel::open_session(session));
  if (stderr_mode == Stderr::merged) {
    libssh2_channel_handle_extended_data2(channel.raw(), LIBSSH2_CHANNEL_EXTENDED_DATA_MERGE);
  }
  int rc = libssh2_channel_process_startup(channel.raw(), "exec", 4, prepared.text.data(),
                                           static_cast<unsigned int>(prepared.text.size()));
  if (rc != 0) return fail(session.error_text(rc));
  if (prepared.stdin_line) {
    std::string_view line = *prepared.stdin_line;
    while (!line.empty()) {
      ssize_t n = libssh2_channel_write(channel.raw(), line.data(), line.size());
      if (n < 0)
        return fail("failed to send sudo password: " + session.error_text(static_cast<int>(n)));
      line.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The command sees no further input: one that reads it ends at once.
  libssh2_channel_send_eof(channel.raw());
  return channel;
}

Result<ExecResult> exec_capture(const Session& session, std::string_view command) {
  auto channel = LK_TRY(start_command(session, command, std::nullopt, Stderr::separate));
  return finish(channel);
}

Result<ExecResult> run_captured(const Session& session, std::string_view command,
                                const std::optional<std::string>& sudo_password) {
  auto channel = LK_TRY(start_command(session, command, sudo_password, Stderr::merged));
  return finish(channel);
}

}  // namespace lk::ssh
