// The application's own URI scheme, which serves the embedded front end to
// the web view: larkspan://localhost/index.html and the files it loads.
#pragma once

#include <webkit2/webkit2.h>

#include <span>
#include <string>

#include "app/config.h"

namespace lk::platform {

inline constexpr const char* kAppScheme = "larkspan";
inline constexpr const char* kAppOrigin = "larkspan://localhost";

// Registers the scheme on `context` (before any view loads from it), secure
// and CORS-enabled so the page is a secure context with module scripts.
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files);

}  // namespace lk::platform
