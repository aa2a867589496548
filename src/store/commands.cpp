#include "store/commands.h"

namespace lk {

void register_store_commands(CommandTable& /*table*/) {}

}  // namespace lk
