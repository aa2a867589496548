// A remote path as the server receives it: not interpreted ("~", relative
// paths and ".." are the server's to resolve), with every backslash turned
// into a slash.
#pragma once

#include <string>
#include <string_view>

#include "app/result.h"

namespace lk {

// Fails with "path provided contains a 0 byte" for a path holding NUL: the
// library would send it anyway and the server then never answers.
Result<std::string> wire_path(std::string_view path);

}  // namespace lk
