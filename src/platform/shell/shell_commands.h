// The shell's own commands, called by the page with a "plugin:" prefix. Window
// "main" may only move itself, toggle maximize and use desktop notifications
// (permission is always granted on Linux); every other shell command is
// refused.
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/dispatcher.h"

namespace lk::platform {

inline bool is_shell_command(std::string_view name) { return name.starts_with("plugin:"); }

// Runs one shell command for `window` and answers through `respond`. Main
// loop only. `notifications` says whether the notification plugin is in.
void run_shell_command(GtkWindow* window, bool notifications, const std::string& name,
                       const nlohmann::json& args, const Responder& respond);

}  // namespace lk::platform
