// The two commands that reach a server directly, each over a connection of
// its own that is dropped before it answers.
#pragma once

#include <string>

#include "app/result.h"
#include "ssh/exec.h"
#include "ssh/os_release.h"
#include "store/records/records.h"

namespace lk::ssh {

// ssh_exec raises the session time-out to this for its one command.
inline constexpr long kExecTimeoutMs = 120000;

// The user's Connect: connects (recording a host key not yet known), reads
// /etc/os-release and asks whether sudo works without a password.
Result<DistroInfo> test_connection(const ConnectionParams& params);

// Runs one command, wrapped for sudo by the sudo password rule; a failing
// command is a normal answer.
Result<ExecResult> ssh_exec(const ConnectionParams& params, const std::string& command);

}  // namespace lk::ssh
