// Starting a terminal: a new queue, a new generation, the registry entry,
// then the terminal's own detached thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_handle.h"
#include "app/result.h"
#include "store/records/records.h"

namespace lk {

// Answers the new terminal's generation as soon as its thread runs; the
// outcome of connecting arrives later as events. Fails only when the
// process cannot give the terminal a queue or a thread, and then leaves the
// registry as it was (less any entry it replaced).
Result<std::uint64_t> open_terminal(AppHandle& app, const std::string& session_id,
                                    ConnectionParams params, std::uint32_t cols,
                                    std::uint32_t rows);

}  // namespace lk
