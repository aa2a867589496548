#include "files/commands.h"

namespace lk {

void register_files_commands(CommandTable& /*table*/) {}

}  // namespace lk
