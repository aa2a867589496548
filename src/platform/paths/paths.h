// Where the application keeps its per-user data on Linux.
#pragma once

#include <filesystem>

#include "app/result.h"

namespace lk::platform {

// $XDG_DATA_HOME (or $HOME/.local/share when it is unset, empty or relative)
// joined with the application identifier. Not created here.
Result<std::filesystem::path> app_data_dir_path();

}  // namespace lk::platform
