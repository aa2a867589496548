// A system error as users see it: the system's message, then " (os error {n})".
#pragma once

#include <string>

namespace lk {

std::string os_error_text(int errnum);

}  // namespace lk
