/*
 * Computes the per-user data folder from environment variables without touching the filesystem.
 */
#include "platform/paths/paths.h"

#include <cstdlib>
#include <string_view>

#include "app/config.h"

namespace lk::platform {

namespace {

// An environment value that names an absolute folder, else empty.
std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Only values beginning with '/' count, so unset, empty and relative values are all treated as
  // absent.
  if (value == nullptr || *value != '/') return {};
  return std::filesystem::path(value);
}

}  // namespace

Result<std::filesystem::path> app_data_dir_path() {
  std::filesystem::path base = absolute_env("XDG_DATA_HOME");
  if (base.empty()) {
    const std::filesystem::path home = absolute_env("HOME");
    if (home.empty()) return fail("unknown path");
    base = home / ".local" / "share";
  }
  return base / std::string(kIdentifier);
}

}  // namespace lk::platform
