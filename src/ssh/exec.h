// Running one remote command on a connected session and capturing what it
// wrote and how it ended. One channel per call; the session stays open. The
// session must be in blocking mode (as connect leaves it); the reading itself
// runs non-blocking, bounded by the session time-out for each silence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/result.h"
#include "json/record.h"
#include "ssh/session.h"

namespace lk::ssh {

// The result of one captured command, and the answer of ssh_exec.
struct ExecResult {
  std::int32_t exitCode = 0;  // the status, or 128 + the signal's number
  std::string output;         // UTF-8; invalid bytes became U+FFFD
  bool operator==(const ExecResult&) const = default;
};

// Runs `command` unchanged (no PTY), sends end-of-file on its input, reads
// standard output and standard error together and answers them joined,
// standard output first.
Result<ExecResult> exec_capture(const Session& session, std::string_view command);

// Runs `command`, wrapped for sudo when the wrapping rule says so (the
// password then goes to standard input), with standard error merged into
// standard output in the order the server sent them.
Result<ExecResult> run_captured(const Session& session, std::string_view command,
                                const std::optional<std::string>& sudo_password);

// The channel set-up every runner shares: open a session channel, merge
// standard error when asked, exec the prepared text, write the sudo password
// line when wrapped ("failed to send sudo password: {}"), send end-of-file.
// Channel and exec failures are the SSH library error text alone.
enum class Stderr { separate, merged };
Result<Channel> start_command(const Session& session, std::string_view command,
                              const std::optional<std::string>& sudo_password, Stderr stderr_mode);

// How a finished command ended: 128 + the signal's number when a signal
// ended it (255 for a signal name this side does not know), else its status.
std::int32_t exit_code_of(const Channel& channel);

// The name of the signal that ended a finished command, as SSH names it
// ("KILL"), or none when it ended by itself.
std::optional<std::string> exit_signal(const Channel& channel);

// The number of a signal as SSH names it ("KILL" is 9); 0 when unknown.
int signal_number(std::string_view name);

}  // namespace lk::ssh

template <>
struct lk::json::Record<lk::ssh::ExecResult> {
  static constexpr std::string_view name = "ExecResult";
  static auto fields() {
    using R = lk::ssh::ExecResult;
    return std::tuple{required("exitCode", &R::exitCode), required("output", &R::output)};
  }
};
