#include "install/commands.h"

#include <utility>
#include <vector>

#include "install/cancels.h"

namespace lk {

namespace {

Command cancel_install_command() {
  return sync_command("cancel_install", [](AppHandle&, const Args& args) -> Result<Body> {
    auto session_id = LK_TRY(args.string("sessionId"));
    return Body([session_id = std::move(session_id)]() -> Answer {
      mark_install_cancelled(session_id);
      return json_null();
    });
  });
}

}  // namespace

void register_install_commands(CommandTable& table) { table.add(cancel_install_command()); }

}  // namespace lk
