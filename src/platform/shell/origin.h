// Whether a URI belongs to the application's own origin: the same scheme,
// host and port. Scheme and host compare without regard to case, as in URLs.
#pragma once

#include <string>

namespace lk::platform {

bool same_origin(const std::string& uri, const std::string& origin);

}  // namespace lk::platform
