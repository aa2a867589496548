// Standard Base64 (RFC 4648 alphabet, "=" padding) for the master key entry and file contents.
// The decoder accepts only the canonical form: exact padding and no stray bits
// in the last symbol, so one key has exactly one text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace lk::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// The bytes, or one of "Invalid symbol {byte}, offset {index}.",
// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {index}."
// and "Invalid padding".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace lk::base64
