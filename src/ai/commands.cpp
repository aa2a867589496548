#include "ai/commands.h"

namespace lk {

void register_ai_commands(CommandTable& /*table*/) {}

}  // namespace lk
