#include "install/commands.h"

namespace lk {

void register_install_commands(CommandTable& /*table*/) {}

}  // namespace lk
