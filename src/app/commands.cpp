/*
 * Gathers every module's commands into one table, with each module adding its own. Registration
 * order matters only for a duplicate name, since find returns the first match.
 */
#include "app/commands.h"

#include "ai/commands.h"
#include "app/open_external.h"
#include "files/commands.h"
#include "install/commands.h"
#include "ssh/commands.h"
#include "store/commands.h"
#include "terminal/commands.h"

namespace lk {

CommandTable make_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_store_commands(table);
  register_ssh_commands(table);
  register_terminal_commands(table);
  register_install_commands(table);
  register_files_commands(table);
  register_ai_commands(table);
  return table;
}

}  // namespace lk
