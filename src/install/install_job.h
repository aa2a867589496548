// InstallJob: one package to install, its commands already chosen for the
// server's distribution family by the front end.
#pragma once

#include <string>
#include <vector>

#include "json/record.h"

namespace lk {

struct InstallJob {
  std::string packageId;
  std::string name;                  // display name, only for the "already installed" line
  std::vector<std::string> check;    // any one exiting 0 means already installed
  std::vector<std::string> install;  // run in order; the first failure stops the queue
  std::vector<std::string> verify;   // all must exit 0 for "verified"
};

}  // namespace lk

template <>
struct lk::json::Record<lk::InstallJob> {
  static constexpr std::string_view name = "InstallJob";
  static auto fields() {
    return std::tuple{required("packageId", &InstallJob::packageId),
                      required("name", &InstallJob::name), required("check", &InstallJob::check),
                      required("install", &InstallJob::install),
                      required("verify", &InstallJob::verify)};
  }
};
