// AI_CANCELS: the process-wide set of AI request ids that are to stop.
// `ai_cancel` marks an id; the request's job clears its mark when it starts
// and when it ends, and looks at it while the answer streams in. The lock is
// held for one insert, removal or lookup, never across I/O.
#pragma once

#include <string>

namespace lk::ai {

void mark_cancelled(const std::string& request_id);
void clear_cancel(const std::string& request_id);
bool is_cancelled(const std::string& request_id);

}  // namespace lk::ai
