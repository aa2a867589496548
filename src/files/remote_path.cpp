/*
 * Converts a path to its wire form, rejecting NUL bytes and turning backslashes into slashes.
 */
#include "files/remote_path.h"

#include <algorithm>

namespace lk {

Result<std::string> wire_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("path provided contains a 0 byte");
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace lk
