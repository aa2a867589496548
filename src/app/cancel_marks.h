// A mutex-guarded set of ids whose work is to stop. The lock is held for one
// insert, removal or lookup only, never across I/O. The install queue's and
// the AI requests' process-wide collections are each one of these.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace lk {

class CancelMarks {
 public:
  void mark(const std::string& id) {
    std::lock_guard lock(mutex_);
    ids_.insert(id);
  }
  void clear(const std::string& id) {
    std::lock_guard lock(mutex_);
    ids_.erase(id);
  }
  bool is_marked(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return ids_.count(id) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> ids_;
};

}  // namespace lk
