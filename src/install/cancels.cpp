#include "install/cancels.h"

#include <mutex>
#include <set>

namespace lk {

namespace {

struct InstallCancels {
  std::mutex mutex;
  std::set<std::string> sessions;
};

// Created on first use.
InstallCancels& install_cancels() {
  static InstallCancels cancels;
  return cancels;
}

}  // namespace

void mark_install_cancelled(const std::string& session_id) {
  auto& cancels = install_cancels();
  std::lock_guard lock(cancels.mutex);
  cancels.sessions.insert(session_id);
}

void clear_install_cancel(const std::string& session_id) {
  auto& cancels = install_cancels();
  std::lock_guard lock(cancels.mutex);
  cancels.sessions.erase(session_id);
}

bool is_install_cancelled(const std::string& session_id) {
  auto& cancels = install_cancels();
  std::lock_guard lock(cancels.mutex);
  return cancels.sessions.count(session_id) != 0;
}

}  // namespace lk
