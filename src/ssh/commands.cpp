#include "ssh/commands.h"

namespace lk {

void register_ssh_commands(CommandTable& /*table*/) {}

}  // namespace lk
