// File-system failures as error texts: the system's message, then
// " (os error {n})".
#pragma once

#include "app/result.h"

namespace lk::store {

Error io_error(int errnum);

}  // namespace lk::store
