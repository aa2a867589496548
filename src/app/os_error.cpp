#include "app/os_error.h"

#include <string.h>

namespace lk {

std::string os_error_text(int errnum) {
  char buffer[256];
  // The GNU strerror_r, which may answer a static text instead of filling the buffer.
  const char* message = ::strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace lk
