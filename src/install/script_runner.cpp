/*
 * Runs one script on a fresh session under the script's id. A connection failure, a run error, a
 * non-zero exit and success each end in exactly one status event. Each failure also sends a system
 * line just before its status.
 */
#include "install/script_runner.h"

#include "install/events.h"
#include "install/install_queue.h"
#include "install/streaming.h"
#include "ssh/connect.h"
#include "ssh/sudo.h"

namespace lk {

void run_script_task(AppHandle& app, const std::string& session_id, const ConnectionParams& params,
                     const std::string& script_id, const std::string& script) {
  auto send_line = [&](const std::string& text) {
    emit_install_line(app, session_id, script_id, phase::system, text);
  };
  auto send_status = [&](std::string_view status,
                         std::optional<std::string> detail = std::nullopt) {
    emit_install_status(app, session_id, script_id, status, std::move(detail));
  };

  auto session = ssh::connect(params);
  if (!session) {
    send_line("Connection failed: " + session.error());
    send_status(status::failed, session.error());
    return;
  }
  session->set_timeout(kLongWorkTimeoutMs);
  // "running" is sent only once the session exists and its time-out is raised.
  send_status(status::running);

  auto exit = run_streaming(*session, app, OutputTag{session_id, script_id, phase::script}, script,
                            ssh::sudo_password(params));
  if (!exit) {
    send_line("Execution error: " + exit.error());
    send_status(status::failed, exit.error());
  } else if (*exit != 0) {
    // Exit 2 prints "Script exited with status 2." and sends the detail "exit status 2".
    send_line("Script exited with status " + std::to_string(*exit) + ".");
    send_status(status::failed, "exit status " + std::to_string(*exit));
  } else {
    send_status(status::done);
  }
}

}  // namespace lk
