// The install queue: installs a list of packages on one server over one SSH
// session, each job in three steps (check, install, verify), reporting through
// the install events and stopping at the first failed install command or at a
// cancel mark (looked at before each job and each install command).
#pragma once

#include <string>
#include <vector>

#include "app/app_handle.h"
#include "install/install_job.h"
#include "store/records/records.h"

namespace lk {

// Session time-out of the queue's and the script runner's remote work, raised
// once connected: an install may print nothing for minutes.
inline constexpr long kLongWorkTimeoutMs = 600000;

// Runs the whole queue on the calling thread. Every outcome (connection
// failure, failed job, cancellation) is reported through events; the session's
// cancel mark is cleared when the queue ends.
void install_queue_task(AppHandle& app, const std::string& session_id,
                        const ConnectionParams& params, const std::vector<InstallJob>& jobs);

}  // namespace lk
