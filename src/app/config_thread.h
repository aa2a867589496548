// Builds the configuration on a thread of its own with an 8 MiB stack (the
// platform's default stack is smaller), the main thread waiting for it.
#pragma once

#include <functional>

#include "app/config.h"

namespace lk {

inline constexpr std::size_t kConfigThreadStack = std::size_t{8} * 1024 * 1024;

// Runs `make` on the configuration thread and hands back its result. Fatal
// (exit status 101, one line on standard error) when the thread cannot be
// created or `make` ends abnormally.
AppConfig build_config_on_own_thread(const std::function<AppConfig()>& make);

}  // namespace lk
