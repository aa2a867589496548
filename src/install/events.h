// The two events of the install queue and the script runner: `install-output`
// (one block of command output, or one progress line) and `install-status`
// (a job's or a script's progress). Events of one thread arrive in the order
// they were sent; the front end relies on it to print each "$ " line before
// its command's output and to see a job's statuses in sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "json/record.h"

namespace lk {

struct InstallOutput {
  std::string sessionId;
  std::string packageId;  // a job's package id, a script id, or kQueuePackageId
  std::string phase;
  std::string chunk;
};

struct InstallStatus {
  std::string sessionId;
  std::string packageId;
  std::string status;
  std::optional<std::string> detail;  // the cause of a failure; left out of the JSON when absent
};

// The package id of lines about the queue as a whole.
inline constexpr std::string_view kQueuePackageId = "__queue__";

// What an `install-output` chunk holds.
namespace phase {
inline constexpr std::string_view system = "system";  // a line written by the back end itself
inline constexpr std::string_view check = "check";
inline constexpr std::string_view install = "install";
inline constexpr std::string_view verify = "verify";
inline constexpr std::string_view script = "script";
}  // namespace phase

// The statuses the back end sends ("pending" is the front end's own).
namespace status {
inline constexpr std::string_view checking = "checking";
inline constexpr std::string_view already_installed = "already-installed";
inline constexpr std::string_view installing = "installing";
inline constexpr std::string_view verifying = "verifying";
inline constexpr std::string_view verified = "verified";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view running = "running";
inline constexpr std::string_view done = "done";
}  // namespace status

// Sending never fails the work: what the window does with an event is not the
// sender's concern.
void emit_install_output(AppHandle& app, std::string_view session_id, std::string_view package_id,
                         std::string_view phase, std::string chunk);
// One progress line: `text` followed by "\n", as one event.
void emit_install_line(AppHandle& app, std::string_view session_id, std::string_view package_id,
                       std::string_view phase, std::string_view text);
void emit_install_status(AppHandle& app, std::string_view session_id, std::string_view package_id,
                         std::string_view status, std::optional<std::string> detail = std::nullopt);

}  // namespace lk

template <>
struct lk::json::Record<lk::InstallOutput> {
  static constexpr std::string_view name = "InstallOutput";
  static auto fields() {
    return std::tuple{required("sessionId", &InstallOutput::sessionId),
                      required("packageId", &InstallOutput::packageId),
                      required("phase", &InstallOutput::phase),
                      required("chunk", &InstallOutput::chunk)};
  }
};

template <>
struct lk::json::Record<lk::InstallStatus> {
  static constexpr std::string_view name = "InstallStatus";
  static auto fields() {
    return std::tuple{required("sessionId", &InstallStatus::sessionId),
                      required("packageId", &InstallStatus::packageId),
                      required("status", &InstallStatus::status),
                      omitted_when_absent("detail", &InstallStatus::detail)};
  }
};
