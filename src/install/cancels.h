// INSTALL_CANCELS: the session ids whose install queue is to stop. The one
// piece of state the install queue shares with the rest of the process; its
// lock is held for one insert, removal or lookup, never across remote work.
#pragma once

#include <string>

namespace lk {

// Marks the session's queue to stop at its next check point.
void mark_install_cancelled(const std::string& session_id);

// Drops the session's mark, if any.
void clear_install_cancel(const std::string& session_id);

bool is_install_cancelled(const std::string& session_id);

}  // namespace lk
