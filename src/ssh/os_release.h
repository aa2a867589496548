// The distribution as /etc/os-release names it, and the answer of test_connection.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"

namespace lk::ssh {

struct DistroInfo {
  std::string distroId;    // the last ID= value, outer double quotes removed
  std::string versionId;   // the last VERSION_ID= value, likewise
  std::string prettyName;  // the last PRETTY_NAME= value, likewise
  bool passwordlessSudo = false;
  bool supported = false;  // distroId is one of the supported identifiers
  bool operator==(const DistroInfo&) const = default;
};

// Reads ID, VERSION_ID and PRETTY_NAME from the file's text and sets
// `supported`; passwordlessSudo stays false. Lines end at a line feed (one
// carriage return before it is dropped too); keys must start the line.
DistroInfo parse_os_release(std::string_view text);

// "rhel", "rocky", "ubuntu", "debian", "fedora", "centos", "alpine",
// "almalinux", compared exactly.
bool is_supported_distro(std::string_view id);

}  // namespace lk::ssh

template <>
struct lk::json::Record<lk::ssh::DistroInfo> {
  static constexpr std::string_view name = "DistroInfo";
  static auto fields() {
    using R = lk::ssh::DistroInfo;
    return std::tuple{
        required("distroId", &R::distroId),     required("versionId", &R::versionId),
        required("prettyName", &R::prettyName), required("passwordlessSudo", &R::passwordlessSudo),
        required("supported", &R::supported),
    };
  }
};
