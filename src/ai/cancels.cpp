#include "ai/cancels.h"

#include "app/cancel_marks.h"

namespace lk::ai {
namespace {

CancelMarks& ai_cancels() {
  static CancelMarks marks;  // created on first use, kept for the life of the process
  return marks;
}

}  // namespace

void mark_cancelled(const std::string& request_id) { ai_cancels().mark(request_id); }
void clear_cancel(const std::string& request_id) { ai_cancels().clear(request_id); }
bool is_cancelled(const std::string& request_id) { return ai_cancels().is_marked(request_id); }

}  // namespace lk::ai
