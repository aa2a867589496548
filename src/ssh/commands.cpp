/*
 * Registers the two SSH commands. Each one reads its arguments first and returns a Body that
 * connects and answers with the result as JSON text; test_connection runs synchronously and
 * ssh_exec asynchronously.
 */
#include "ssh/commands.h"

#include "json/record.h"
#include "ssh/one_shot.h"
#include "store/records/records.h"

namespace lk {

void register_ssh_commands(CommandTable& table) {
  // Synchronous: holds the window's thread for the whole round trip.
  table.add(sync_command("test_connection", [](AppHandle&, const Args& args) -> Result<Body> {
    auto params = LK_TRY(read_params_arg(args));
    return Body([params = std::move(params)]() -> Answer {
      auto info = LK_TRY(ssh::test_connection(params));
      return JsonText{json::write(info)};
    });
  }));

  table.add(async_command("ssh_exec", [](AppHandle&, const Args& args) -> Result<Body> {
    auto params = LK_TRY(read_params_arg(args));
    // If reading "command" fails, that error is the answer and no connection is attempted.
    auto command = LK_TRY(args.string("command"));
    return Body([params = std::move(params), command = std::move(command)]() -> Answer {
      auto result = LK_TRY(ssh::ssh_exec(params, command));
      return JsonText{json::write(result)};
    });
  }));
}

}  // namespace lk
