/*
 * Builds the fixed failure texts of the JSON readers and the descriptions of offending values that
 * fill their "found" slot. Each template helper appends its arguments to a constant prefix.
 * describe maps a parsed value's type to one of the describe_* helpers. describe_float lays out
 * shortest round-trip digits without an exponent, so a float always shows a decimal point.
 */
#include "json/messages.h"

#include <charconv>
#include <cmath>
#include <string>

#include "json/record.h"

namespace lk::json::detail {

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string text = "invalid type: ";
  text.append(found).append(", expected ").append(expected);
  return text;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string text = "invalid value: ";
  text.append(found).append(", expected ").append(expected);
  return text;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string text = "invalid length ";
  text.append(std::to_string(length)).append(", expected ").append(expected);
  return text;
}

std::string missing_field(std::string_view key) {
  std::string text = "missing field `";
  text.append(key).append("`");
  return text;
}

std::string duplicate_field(std::string_view key) {
  std::string text = "duplicate field `";
  text.append(key).append("`");
  return text;
}

// Names are listed in the given order; with three or more the text reads "unknown variant `x`,
// expected one of `a`, `b`, `c`", and an empty list gives "there are no variants".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string text = "unknown variant `";
  text.append(name).append("`, ");
  if (names.empty()) return text.append("there are no variants");
  text.append("expected ");
  if (names.size() == 1) return text.append("`").append(names[0]).append("`");
  if (names.size() == 2) {
    return text.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  }
  text.append("one of ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text.append(", ");
    text.append("`").append(names[i]).append("`");
  }
  return text;
}

std::string struct_expected(std::string_view name) {
  std::string text = "struct ";
  return text.append(name);
}

std::string struct_length_expected(std::string_view name, std::size_t fields) {
  return struct_expected(name).append(" with ").append(std::to_string(fields)).append(" elements");
}

std::string describe_unsigned(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_signed(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_float(double value) {
  std::string digits;
  if (std::isnan(value)) {
    digits = "NaN";
  } else if (std::isinf(value)) {
    digits = value < 0 ? "-inf" : "inf";
  } else {
    // The shortest digits that read back as the same value, then laid out without exponent.
    char buffer[32];
    // With no precision, scientific to_chars gives the shortest digits that round-trip, e.g. 22.0
    // becomes "2.2e+01"; the signed exponent is parsed after the "e" and the point is dropped from
    // the mantissa.
    auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = text.find('e');
    int exponent = std::stoi(std::string(text.substr(e + 1)));
    std::string_view mantissa = text.substr(0, e);
    if (mantissa.front() == '-') {
      digits.push_back('-');
      mantissa.remove_prefix(1);
    }
    std::string significant;
    for (char c : mantissa) {
      if (c != '.') significant.push_back(c);
    }
    auto count = static_cast<int>(significant.size());
    // Three layouts, traced with significant digits "22": exponent -1 (0.22) gives "0." plus no
    // zeros then "22", exponent 1 gives "22" plus ".0", exponent 3 pads to "2200.0"; 1.25
    // (exponent 0, three digits) splits as "1" "." "25".
    if (exponent < 0) {
      digits.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(significant);
    } else if (exponent + 1 >= count) {
      digits.append(significant).append(static_cast<std::size_t>(exponent + 1 - count), '0');
      digits.append(".0");
    } else {
      digits.append(significant, 0, static_cast<std::size_t>(exponent + 1))
          .append(".")
          .append(significant, static_cast<std::size_t>(exponent + 1));
    }
  }
  return "floating point `" + digits + "`";
}

std::string describe_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Quote, backslash and the named controls get short escapes; NUL is matched here, before the
    // default branch's control test sees it.
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\0':
        out.append("\\0");
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out.append("\\u{");
          if (byte >= 0x10) out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
          out.push_back('}');
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace lk::json::detail

namespace lk::json {

std::string describe(const nlohmann::json& value) {
  using detail::describe_float;
  // Signed and unsigned integers arrive as separate nlohmann number types, but both read as
  // "integer `n`".
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return detail::describe_unsigned(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return detail::describe_signed(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return describe_float(value.get<double>());
    case nlohmann::json::value_t::string:
      return detail::describe_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::object:
      return "map";
    // Arrays, binary values and discarded values all fall through to "sequence".
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "sequence";
}

}  // namespace lk::json
