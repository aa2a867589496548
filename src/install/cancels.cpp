#include "install/cancels.h"

#include "app/cancel_marks.h"

namespace lk {
namespace {

CancelMarks& install_cancels() {
  static CancelMarks marks;  // created on first use, kept for the life of the process
  return marks;
}

}  // namespace

void mark_install_cancelled(const std::string& session_id) { install_cancels().mark(session_id); }
void clear_install_cancel(const std::string& session_id) { install_cancels().clear(session_id); }
bool is_install_cancelled(const std::string& session_id) {
  return install_cancels().is_marked(session_id);
}

}  // namespace lk
