#pragma once

#include "app/dispatcher.h"

namespace lk {

// Opens an http(s) link in the default browser; anything else is refused
// with "only http(s) URLs can be opened".
Status open_external(AppHandle& app, const std::string& url);

void register_shell_commands(CommandTable& table);

}  // namespace lk
