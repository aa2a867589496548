/*
 * Initialises libssh2 once per process through std::call_once; failure goes to fatal.
 */
#include "ssh/library.h"

#include <libssh2.h>

#include <mutex>

#include "app/dispatcher.h"

namespace lk::ssh {

void ensure_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (libssh2_init(0) != 0) fatal("libssh2_init failed");
  });
}

}  // namespace lk::ssh
