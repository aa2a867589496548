// The script runner: runs one complete script as one remote command and
// streams its output under the script's id. It has no check point: a running
// script cannot be cancelled.
#pragma once

#include <string>

#include "app/app_handle.h"
#include "store/records/records.h"

namespace lk {

// Runs on the calling thread; every outcome is reported through events.
void run_script_task(AppHandle& app, const std::string& session_id, const ConnectionParams& params,
                     const std::string& script_id, const std::string& script);

}  // namespace lk
