// The front-end build output, compressed into the program at build time.
#pragma once

#include <span>

#include "app/config.h"

namespace lk::platform {

// Every file of the front-end build, sorted by path; empty in a build that
// embedded no front end.
std::span<const EmbeddedFile> embedded_files();

}  // namespace lk::platform
