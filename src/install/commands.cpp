/*
 * Registers the three install commands. run_install and run_script parse their arguments first and
 * return a Body that later runs the long task on those values. cancel_install only sets the
 * session's cancel mark, which the install queue polls.
 */
#include "install/commands.h"

#include <utility>
#include <vector>

#include "install/cancels.h"
#include "install/install_job.h"
#include "install/install_queue.h"
#include "install/script_runner.h"
#include "store/records/records.h"

namespace lk {

namespace {

Command run_install_command() {
  Command command =
      async_command("run_install", [](AppHandle& app, const Args& args) -> Result<Body> {
        // A missing or mistyped argument returns its error before any Body exists, so no task runs
        // and nothing connects.
        auto session_id = LK_TRY(args.string("sessionId"));
        auto params = LK_TRY(read_params_arg(args));
        auto jobs = LK_TRY(args.record<std::vector<InstallJob>>("jobs"));
        // The values are moved into the Body, so it owns them. Only app is held by reference, so
        // the AppHandle must outlive the Body.
        return Body([&app, session_id = std::move(session_id), params = std::move(params),
                     jobs = std::move(jobs)]() -> Answer {
          install_queue_task(app, session_id, params, jobs);
          return json_null();
        });
      });
  // A queue's old mark goes as the call arrives, before its task exists, so a
  // cancel sent at any later moment (even while connecting) is never lost.
  command.on_dispatch = [](AppHandle&, const Args& args) {
    // The hook reads the raw argument instead of args.string, so a missing or non-string id just
    // skips the clear. The error is left to the command's own argument check.
    const nlohmann::json* session_id = args.find("sessionId");
    if (session_id != nullptr && session_id->is_string()) {
      clear_install_cancel(session_id->get<std::string>());
    }
  };
  return command;
}

Command cancel_install_command() {
  return sync_command("cancel_install", [](AppHandle&, const Args& args) -> Result<Body> {
    auto session_id = LK_TRY(args.string("sessionId"));
    return Body([session_id = std::move(session_id)]() -> Answer {
      // This only sets the mark; the queue acts on it at its next check point. A run_script task
      // never reads it.
      mark_install_cancelled(session_id);
      return json_null();
    });
  });
}

Command run_script_command() {
  return async_command("run_script", [](AppHandle& app, const Args& args) -> Result<Body> {
    auto session_id = LK_TRY(args.string("sessionId"));
    auto params = LK_TRY(read_params_arg(args));
    auto script_id = LK_TRY(args.string("scriptId"));
    auto script = LK_TRY(args.string("script"));
    return Body([&app, session_id = std::move(session_id), params = std::move(params),
                 script_id = std::move(script_id), script = std::move(script)]() -> Answer {
      run_script_task(app, session_id, params, script_id, script);
      return json_null();
    });
  });
}

}  // namespace

void register_install_commands(CommandTable& table) {
  table.add(run_install_command());
  table.add(cancel_install_command());
  table.add(run_script_command());
}

}  // namespace lk
