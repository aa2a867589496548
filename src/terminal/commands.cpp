#include "terminal/commands.h"

namespace lk {

void register_terminal_commands(CommandTable& /*table*/) {}

}  // namespace lk
