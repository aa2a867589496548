// The reader's message templates and value descriptions, shared by the argument variant and
// the file variant so both word every failure the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lk::json::detail {

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "`a` or `b`", "`a`").
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// "struct X" and "struct X with N elements".
std::string struct_expected(std::string_view name);
std::string struct_length_expected(std::string_view name, std::size_t fields);

std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
// Shortest round-trip digits without exponent, always with a decimal point: 22.0, 0.5, 1e20
// as 100000000000000000000.0.
std::string describe_float(double value);
// "string \"…\"" with quotes, backslashes and control characters escaped.
std::string describe_string(std::string_view text);

}  // namespace lk::json::detail
