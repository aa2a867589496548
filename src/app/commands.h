// The application's command table: every command whose body is built.
#pragma once

#include "app/dispatcher.h"

namespace lk {

CommandTable make_command_table();

}  // namespace lk
