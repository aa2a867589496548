#include "store/io_error.h"

#include <string.h>

#include <string>

namespace lk::store {

Error io_error(int errnum) {
  char buffer[256];
  // The GNU strerror_r, which may answer a static text instead of filling the buffer.
  const char* message = ::strerror_r(errnum, buffer, sizeof buffer);
  return fail(std::string(message) + " (os error " + std::to_string(errnum) + ")");
}

}  // namespace lk::store
