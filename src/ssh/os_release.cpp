/*
 * Pulls three keys out of /etc/os-release text line by line, strips their outer quotes and marks
 * the ID as supported when it is in a fixed list.
 */
#include "ssh/os_release.h"

#include <array>

namespace lk::ssh {

namespace {

constexpr std::array<std::string_view, 8> kSupported{"rhel",   "rocky",  "ubuntu", "debian",
                                                     "fedora", "centos", "alpine", "almalinux"};

// Every double quote at either end goes; nothing inside is unescaped.
std::string unquote(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

}  // namespace

bool is_supported_distro(std::string_view id) {
  for (auto known : kSupported) {
    if (known == id) return true;
  }
  return false;
}

DistroInfo parse_os_release(std::string_view text) {
  DistroInfo info;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};  // a last line without a line feed keeps a trailing carriage return
    } else {
      text.remove_prefix(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    // A later line for the same key overwrites an earlier one, and "ID=" cannot match
    // "VERSION_ID=" because a key must start the line.
    if (line.starts_with("ID=")) {
      info.distroId = unquote(line.substr(3));
    } else if (line.starts_with("VERSION_ID=")) {
      info.versionId = unquote(line.substr(11));
    } else if (line.starts_with("PRETTY_NAME=")) {
      info.prettyName = unquote(line.substr(12));
    }
  }
  // The comparison is exact: ID="rocky" gives "rocky", which is supported, while "Rocky" is not.
  info.supported = is_supported_distro(info.distroId);
  return info;
}

}  // namespace lk::ssh
