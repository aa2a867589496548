// The streaming runner: runs one install, verify or script command on the
// caller's open session and forwards its output, stderr merged, as
// `install-output` events while it runs. Output is never gathered: each read
// becomes at most a few events and is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/result.h"
#include "ssh/session.h"

namespace lk {

// Where a command's output goes: the ids and phase of its events.
struct OutputTag {
  std::string_view session_id;
  std::string_view package_id;
  std::string_view phase;
};

// The most bytes one output event carries.
inline constexpr std::size_t kMaxChunkBytes = 8192;

// Runs `command` (sudo-wrapped when `sudo_password` is given and the command
// mentions sudo) on a new channel of `session` and answers its exit status.
// Errors: the library text when the channel cannot be opened or the command
// started, "failed to send sudo password: {}", "read error: {}" (including a
// wait longer than the session time-out), and "command terminated by signal
// {}" for a command killed by a signal, which must never read as success.
// Chunks sent before an error stay sent. The runner sends output only; echo
// and result lines are the caller's.
Result<std::int32_t> run_streaming(const ssh::Session& session, AppHandle& app,
                                   const OutputTag& tag, const std::string& command,
                                   const std::optional<std::string>& sudo_password);

}  // namespace lk
