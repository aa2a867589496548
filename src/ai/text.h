// Text helpers for what the user typed and providers send back: trimming
// Unicode white space and a cut that never splits a character. (Validity and
// repair are the record layer's, in json/utf8.h.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lk::ai {

// `text` without Unicode white space at either end.
std::string_view trim(std::string_view text);

}  // namespace lk::ai
