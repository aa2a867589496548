/*
 * Each call opens its own session. test_connection reads os-release and probes passwordless sudo
 * over one session, while ssh_exec lengthens the time-out and runs the caller's command.
 */
#include "ssh/one_shot.h"

#include "ssh/connect.h"
#include "ssh/sudo.h"

namespace lk::ssh {

Result<DistroInfo> test_connection(const ConnectionParams& params) {
  auto session = LK_TRY(connect(params, UnknownHostKey::record));
  auto release = LK_TRY(exec_capture(session, "cat /etc/os-release"));
  if (release.exitCode != 0) return fail("Could not read /etc/os-release: " + release.output);
  DistroInfo info = parse_os_release(release.output);
  // Run as is, never wrapped: nothing is sent on its input.
  auto probe = LK_TRY(exec_capture(session, "sudo -n true 2>/dev/null"));
  info.passwordlessSudo = probe.exitCode == 0;
  return info;
}

Result<ExecResult> ssh_exec(const ConnectionParams& params, const std::string& command) {
  auto session = LK_TRY(connect(params));
  // The longer time-out is set before the command starts, so it bounds every silence while output
  // is read.
  session.set_timeout(kExecTimeoutMs);
  return run_captured(session, command, sudo_password(params));
}

}  // namespace lk::ssh
