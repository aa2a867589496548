#include "ai/cancels.h"

#include <mutex>
#include <set>

namespace lk::ai {
namespace {

struct CancelSet {
  std::mutex mutex;
  std::set<std::string> ids;
};

CancelSet& ai_cancels() {
  static CancelSet set;  // created on first use, kept for the life of the process
  return set;
}

}  // namespace

void mark_cancelled(const std::string& request_id) {
  auto& cancels = ai_cancels();
  std::lock_guard lock(cancels.mutex);
  cancels.ids.insert(request_id);
}

void clear_cancel(const std::string& request_id) {
  auto& cancels = ai_cancels();
  std::lock_guard lock(cancels.mutex);
  cancels.ids.erase(request_id);
}

bool is_cancelled(const std::string& request_id) {
  auto& cancels = ai_cancels();
  std::lock_guard lock(cancels.mutex);
  return cancels.ids.count(request_id) != 0;
}

}  // namespace lk::ai
