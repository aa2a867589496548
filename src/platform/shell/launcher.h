// Opening a URL with the desktop's default handler for its scheme.
#pragma once

#include <string>

#include "app/result.h"

namespace lk::platform {

// Hands `uri` as one argument to the default application for its scheme; no
// command interpreter sees it. The started program is not waited for.
Status launch_default_for_uri(const std::string& uri);

}  // namespace lk::platform
