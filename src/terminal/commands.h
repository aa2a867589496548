#pragma once

#include "app/dispatcher.h"

namespace lk {

// Adds this subsystem's commands to the table.
void register_terminal_commands(CommandTable& table);

}  // namespace lk
