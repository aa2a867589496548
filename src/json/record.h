// The record layer: every record is declared once and written and read here.
//
//   struct Point { std::string name; std::uint16_t x = 0; std::optional<std::string> note; };
//
//   template <>
//   struct lk::json::Record<Point> {
//     static constexpr std::string_view name = "Point";  // "struct Point" in messages
//     static auto fields() {
//       return std::tuple{
//           required("name", &Point::name),             // "missing field `name`" when absent
//           defaulted("x", &Point::x, std::uint16_t{22}),  // 22 when absent (null is an error)
//           optional("note", &Point::note),              // absent/null read as nullopt, written
//           null
//       };
//     }
//   };
//
//   std::string text = lk::json::write(point);                   // {"name":"a","x":22,"note":null}
//   auto arg = lk::json::from_value<Point>(args_value);          // argument variant
//   auto list = lk::json::from_text<std::vector<Point>>(stored); // file variant, with positions
//
// Enumerations are declared with their JSON names, in the order the messages list them:
//
//   template <>
//   struct lk::json::Enum<Color> {
//     static constexpr std::string_view name = "Color";
//     static constexpr std::array<std::pair<Color, std::string_view>, 2> values{
//         {{Color::red, "red"}, {Color::blue, "blue"}}};
//   };
//
// Supported member kinds: std::string, bool, std::uint16_t, std::uint32_t, std::int32_t,
// std::uint64_t, std::int64_t, declared enums, declared records, std::optional<T>,
// std::vector<T>, and StringMap (a JSON object of strings where a repeated key's later value
// wins, unlike records, which refuse a repeated field).
//
// A record is read from a JSON object keyed by field name (unknown keys ignored, null stands for
// absent only in optional fields) or from the positional array of its field values. Failures are
// one text: "missing field `x`", "invalid type: {found}, expected {wanted}", "invalid value: ...",
// "invalid length {n}, expected {wanted}", "unknown variant `{v}`, expected {names}",
// "duplicate field `x`" (text only), and the reader's syntax messages; from_text ends every
// message with " at line {} column {}".
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/result.h"

namespace lk::json {

// Specialise for each record: `name` and `fields()` (see the example above).
template <class T>
struct Record {};

// Specialise for each enumeration: `name` and `values`.
template <class T>
struct Enum {};

// The string→string map kind (settings): keys ordered, so its JSON is deterministic.
using StringMap = std::map<std::string, std::string>;

// How a field is present in JSON.
enum class Presence {
  required,             // reading fails with "missing field" when the key is absent
  defaulted,            // takes its default when absent; null is still an error
  optional,             // std::optional member: absent or null read as nullopt, written null
  omitted_when_absent,  // std::optional member: read like optional, left out when nullopt
};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
  M fallback{};  // the default of a `defaulted` field
};

template <class R, class M>
Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::required, M{}};
}

template <class R, class M, class V>
Field<R, M> defaulted(std::string_view key, M R::*member, V fallback) {
  return {key, member, Presence::defaulted, M(std::move(fallback))};
}

template <class R, class M>
Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member) {
  return {key, member, Presence::optional, std::nullopt};
}

template <class R, class M>
Field<R, std::optional<M>> omitted_when_absent(std::string_view key, std::optional<M> R::*member) {
  return {key, member, Presence::omitted_when_absent, std::nullopt};
}

// Compact JSON: fields in declaration order, the escapes of `write_string` below.
template <class T>
void write(std::string& out, const T& value);

template <class T>
std::string write(const T& value) {
  std::string out;
  write(out, value);
  return out;
}

// Argument variant: reads an already parsed value (object keys met in ascending byte order).
template <class T>
Result<T> from_value(const nlohmann::json& value);

// File variant: reads JSON text; reports repeated fields, treats integers beyond 64 bits as
// numbers with a fraction, and ends every message with " at line {} column {}".
template <class T>
Result<T> from_text(std::string_view text);

// The found-value part of "invalid type" and "invalid value": "integer `5`",
// "floating point `22.0`", "string \"x\"", "null", "boolean `true`", "sequence", "map".
std::string describe(const nlohmann::json& value);

// A JSON string: \" \\ \b \t \n \f \r, other controls as \u00xx, everything else unescaped
// UTF-8. Bytes that are not UTF-8 are written as U+FFFD; it never fails.
void write_string(std::string& out, std::string_view text);

}  // namespace lk::json

#include "json/record_codec.h"
