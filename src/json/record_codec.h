// How each kind of member is written and read; included by json/record.h. A record's code is
// generated from its field declarations here, once for all records.
#pragma once

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "json/messages.h"
#include "json/text_reader.h"

namespace lk::json {
namespace detail {

// Codec<R> below is picked for any type whose Record specialisation supplies both name and
// fields(); the empty primary Record matches neither.
template <class T>
concept DeclaredRecord = requires {
  Record<T>::name;
  Record<T>::fields();
};

// Likewise Codec<E> needs Enum<E> to provide both name and values.
template <class T>
concept DeclaredEnum = requires {
  Enum<T>::name;
  Enum<T>::values;
};

// bool is excluded so it is never taken as an integer and keeps its own true/false codec.
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Only declared: a member kind with no specialisation fails to compile rather than being written
// or read some other way.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static void write(std::string& out, const std::string& value) { write_string(out, value); }
  static Status read(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) return fail(invalid_type(describe(value), expected));
    out = value.get_ref<const std::string&>();
    return {};
  }
  static Status read(TextReader& reader, std::string& out) {
    return reader.read_string(out, expected);
  }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static void write(std::string& out, bool value) { out.append(value ? "true" : "false"); }
  static Status read(const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) return fail(invalid_type(describe(value), expected));
    out = value.get<bool>();
    return {};
  }
  static Status read(TextReader& reader, bool& out) { return reader.read_bool(out, expected); }
};

// The expected-text for integer messages, from size and signedness alone: std::uint16_t gives
// "u16" and std::int64_t gives "i64"; sizes other than 1, 2 and 4 report as 64-bit.
template <Integer I>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1:
      return is_signed ? "i8" : "u8";
    case 2:
      return is_signed ? "i16" : "u16";
    case 4:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}

// The failure text for a number that is not a value of I, or nothing when `out` was set.
template <Integer I>
std::optional<std::string> to_integer(const Number& number, I& out) {
  constexpr std::string_view expected = integer_name<I>();
  switch (number.kind) {
    case Number::Kind::floating:
      return invalid_type(describe_number(number), expected);
    case Number::Kind::unsigned_integer:
      if (number.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) break;
      out = static_cast<I>(number.u);
      return std::nullopt;
    case Number::Kind::signed_integer:
      if constexpr (std::is_signed_v<I>) {
        if (number.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) break;
        out = static_cast<I>(number.i);
        return std::nullopt;
      }
      break;
  }
  return invalid_value(describe_number(number), expected);
}

template <Integer I>
struct Codec<I> {
  static void write(std::string& out, I value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
  }
  static Status read(const nlohmann::json& value, I& out) {
    Number number;
    if (value.is_number_unsigned()) {
      number.u = value.get<std::uint64_t>();
    } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
      number.u = static_cast<std::uint64_t>(value.get<std::int64_t>());
    } else if (value.is_number_integer()) {
      number.kind = Number::Kind::signed_integer;
      number.i = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
      number.kind = Number::Kind::floating;
      number.f = value.get<double>();
    } else {
      // Strings, booleans, null, arrays and objects are type errors named after the wanted integer
      // kind.
      return fail(invalid_type(describe(value), integer_name<I>()));
    }
    if (auto message = to_integer(number, out)) return fail(std::move(*message));
    return {};
  }
  static Status read(TextReader& reader, I& out) {
    Number number;
    LK_CHECK(reader.read_number(number, integer_name<I>()));
    // Range failures go through reader.error, like the reader's own messages.
    if (auto message = to_integer(number, out)) return reader.error(*message);
    return {};
  }
};

// An enumeration: its JSON name as a string, or the one-key object {"name":null}.
template <DeclaredEnum E>
struct Codec<E> {
  static constexpr std::size_t count = std::tuple_size_v<decltype(Enum<E>::values)>;

  // The JSON names in declaration order, which is the order unknown_variant lists them.
  static std::array<std::string_view, count> names() {
    std::array<std::string_view, count> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = Enum<E>::values[i].second;
    return out;
  }
  // The value named `name`, or the "unknown variant" text.
  static std::optional<std::string> lookup(std::string_view name, E& out) {
    // A linear search over the declared pairs; the first pair with the name wins.
    for (const auto& [value, json_name] : Enum<E>::values) {
      if (json_name == name) {
        out = value;
        return std::nullopt;
      }
    }
    auto all = names();
    return unknown_variant(name, all);
  }

  static void write(std::string& out, E value) {
    for (const auto& [candidate, json_name] : Enum<E>::values) {
      if (candidate == value) return write_string(out, json_name);
    }
    out.append("null");  // not a declared value: cannot come from a reader
  }

  // Two forms are accepted: "red", or {"red":null}. In the object form the name is looked up
  // before the value is checked, so {"green":1} reports the unknown variant and {"red":1} reports
  // "invalid type: integer `1`, expected unit".
  static Status read(const nlohmann::json& value, E& out) {
    if (value.is_string()) {
      if (auto message = lookup(value.get_ref<const std::string&>(), out)) {
        return fail(std::move(*message));
      }
      return {};
    }
    if (!value.is_object()) return fail(invalid_type(describe(value), "string or map"));
    // An empty object and an object with two keys both fail here with the same "map with a single
    // key" text.
    if (value.size() != 1) return fail(invalid_value("map", "map with a single key"));
    auto only = value.begin();
    if (auto message = lookup(only.key(), out)) return fail(std::move(*message));
    if (!only.value().is_null()) return fail(invalid_type(describe(only.value()), "unit"));
    return {};
  }

  static Status read(TextReader& reader, E& out) {
    std::string name;
    int c = reader.peek();
    if (c == '"') {
      reader.eat();
      LK_CHECK(reader.read_string_body(name));
      if (auto message = lookup(name, out)) return reader.error(*message);
      return {};
    }
    if (c != '{') {
      return reader.peek_error(c < 0 ? "EOF while parsing a value" : "expected value");
    }
    LK_CHECK(reader.open());
    LK_CHECK(reader.read_string(name, "variant identifier"));
    if (auto message = lookup(name, out)) return reader.error(*message);
    LK_CHECK(reader.colon());
    c = reader.peek();
    if (c < 0) return reader.peek_error("EOF while parsing a value");
    // Any value other than null, such as a number, is a type error against "unit"; a value
    // starting with 'n' is left to read_null to confirm.
    if (c != 'n') return reader.invalid_type("unit");
    LK_CHECK(reader.read_null());
    // A second member is not part of the form.
    c = reader.peek();
    if (c == '}') return reader.close_object();
    return reader.peek_error(c < 0 ? "EOF while parsing an object" : "expected value");
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(std::string& out, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(out, *value);
    } else {
      out.append("null");
    }
  }
  // null clears the optional; any other value is read into a freshly emplaced T, and that T's
  // failure is returned as the optional's.
  static Status read(const nlohmann::json& value, std::optional<T>& out) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    return Codec<T>::read(value, out.emplace());
  }
  static Status read(TextReader& reader, std::optional<T>& out) {
    // Only a leading 'n' is taken as null; everything else goes to T's codec, which words its own
    // failure.
    if (reader.peek() == 'n') {
      out.reset();
      return reader.read_null();
    }
    return Codec<T>::read(reader, out.emplace());
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static void write(std::string& out, const std::vector<T>& values) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out.push_back(',');
      Codec<T>::write(out, values[i]);
    }
    out.push_back(']');
  }
  static Status read(const nlohmann::json& value, std::vector<T>& out) {
    if (!value.is_array()) return fail(invalid_type(describe(value), expected));
    // Earlier contents are dropped first; each element is read into a new slot at the back, and
    // the first failing element ends the read.
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) LK_CHECK(Codec<T>::read(element, out.emplace_back()));
    return {};
  }
  static Status read(TextReader& reader, std::vector<T>& out) {
    if (reader.peek() != '[') return reader.invalid_type(expected);
    LK_CHECK(reader.open());
    out.clear();
    bool first = true;
    while (LK_TRY(reader.next_element(first))) LK_CHECK(Codec<T>::read(reader, out.emplace_back()));
    return reader.close_array();
  }
};

// The string map: an object of strings; a key given twice keeps its later value.
template <>
struct Codec<StringMap> {
  static constexpr std::string_view expected = "a map";
  static void write(std::string& out, const StringMap& map) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : map) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, key);
      out.push_back(':');
      write_string(out, value);
    }
    out.push_back('}');
  }
  static Status read(const nlohmann::json& value, StringMap& out) {
    if (!value.is_object()) return fail(invalid_type(describe(value), expected));
    out.clear();
    for (const auto& [key, element] : value.items()) {
      // out[key] overwrites, so in the text variant {"a":"1","a":"2"} keeps "2".
      LK_CHECK(Codec<std::string>::read(element, out[key]));
    }
    return {};
  }
  static Status read(TextReader& reader, StringMap& out) {
    if (reader.peek() != '{') return reader.invalid_type(expected);
    LK_CHECK(reader.open());
    out.clear();
    bool first = true;
    std::string key;
    while (LK_TRY(reader.next_key(first, key))) {
      LK_CHECK(reader.colon());
      LK_CHECK(Codec<std::string>::read(reader, out[key]));
    }
    return reader.close_object();
  }
};

// Calls f(field, index) for each field in order until it returns false.
template <class Tuple, class F>
void for_each_field(const Tuple& fields, F&& f) {
  // The && fold stops at the first false, and index advances only for fields actually visited, so
  // it equals each visited field's position in the tuple.
  std::apply(
      [&](const auto&... field) {
        std::size_t index = 0;
        (void)(f(field, index++) && ...);
      },
      fields);
}

template <DeclaredRecord R>
struct Codec<R> {
  static constexpr std::string_view name = Record<R>::name;
  // The field count comes from the tuple type that fields() returns, so it is known at compile
  // time and sizes the seen arrays.
  static constexpr std::size_t count = std::tuple_size_v<decltype(Record<R>::fields())>;

  // Built once: a declaration may hold defaults that allocate.
  static const auto& declared() {
    static const auto fields = Record<R>::fields();
    return fields;
  }

  static void write(std::string& out, const R& record) {
    out.push_back('{');
    bool first = true;
    // first is cleared only when a field is actually written, so a skipped omitted_when_absent
    // field at the start leaves no leading comma.
    for_each_field(declared(), [&](const auto& field, std::size_t) {
      const auto& member = record.*(field.member);
      // The presence check compiles only for members that have has_value, that is the
      // std::optional ones.
      if constexpr (requires { member.has_value(); }) {
        if (field.presence == Presence::omitted_when_absent && !member.has_value()) return true;
      }
      if (!first) out.push_back(',');
      first = false;
      write_string(out, field.key);
      out.push_back(':');
      Codec<std::decay_t<decltype(member)>>::write(out, member);
      return true;
    });
    out.push_back('}');
  }

  // A field that never appeared: its default, or the failure `missing` gives for its key.
  template <class Missing>
  static Status settle(R& record, const std::array<bool, count>& seen, Missing&& missing) {
    Status status;
    // Fields are visited in declaration order, so only the first unseen required field is
    // reported; unseen non-required fields get a copy of their fallback, which is nullopt for
    // optional ones.
    for_each_field(declared(), [&](const auto& field, std::size_t index) {
      if (seen[index]) return true;
      if (field.presence == Presence::required) {
        status = missing(field.key);
        return false;
      }
      record.*(field.member) = field.fallback;
      return true;
    });
    return status;
  }

  // Reads field number `wanted` from `source` (a parsed value or the text reader).
  template <class Source>
  static Status read_field(Source& source, std::size_t wanted, R& record) {
    Status status;
    // The fields have different member types, so the runtime index is matched by walking the tuple
    // to that position; the codec is then picked by that field's member type.
    for_each_field(declared(), [&](const auto& field, std::size_t index) {
      if (index != wanted) return true;
      using Member = std::decay_t<decltype(record.*(field.member))>;
      status = Codec<Member>::read(source, record.*(field.member));
      return false;
    });
    return status;
  }

  static std::optional<std::size_t> index_of(std::string_view key) {
    std::optional<std::size_t> found;
    for_each_field(declared(), [&](const auto& field, std::size_t index) {
      if (field.key != key) return true;
      found = index;
      return false;
    });
    return found;
  }

  static Status read(const nlohmann::json& value, R& record) {
    std::array<bool, count> seen{};
    if (value.is_object()) {
      // nlohmann's objects iterate in ascending byte order of their keys.
      for (const auto& [key, element] : value.items()) {
        auto index = index_of(key);
        if (!index) continue;
        seen[*index] = true;
        LK_CHECK(read_field(element, *index, record));
      }
      return settle(record, seen, [](std::string_view key) { return fail(missing_field(key)); });
    }
    if (!value.is_array()) return fail(invalid_type(describe(value), struct_expected(name)));
    // Positional form: element i fills field i for as many elements as both sides have, e.g. a
    // two-element array for a three-field record sets the first two fields.
    for (std::size_t i = 0; i < count && i < value.size(); ++i) {
      seen[i] = true;
      LK_CHECK(read_field(value[i], i, record));
    }
    // A missing element is settled like a missing key, but a required one is a length failure.
    std::size_t length = value.size();
    // An unseen required field fails as an invalid length carrying its index. Point read from
    // ["a"] succeeds, because x and note are not required. If x were required, it would fail with
    // "invalid length 1, expected struct Point with 3 elements".
    LK_CHECK(settle(record, seen, [&](std::string_view key) {
      return fail(invalid_length(*index_of(key), struct_length_expected(name, count)));
    }));
    // Extra elements are checked only after the fields are settled: five elements for three fields
    // give "invalid length 5, expected fewer elements in array".
    if (length > count) return fail(invalid_length(length, "fewer elements in array"));
    return {};
  }

  static Status read(TextReader& reader, R& record) {
    std::array<bool, count> seen{};
    int c = reader.peek();
    if (c == '{') {
      LK_CHECK(reader.open());
      bool first = true;
      std::string key;
      while (LK_TRY(reader.next_key(first, key))) {
        auto index = index_of(key);
        // A repeated key is caught before its colon is read, so the failure is reported at that
        // key.
        if (index && seen[*index]) return reader.error(duplicate_field(key));
        LK_CHECK(reader.colon());
        if (!index) {
          // An unknown key still has its value consumed so that the next key can be read.
          LK_CHECK(reader.skip_value());
          continue;
        }
        seen[*index] = true;
        LK_CHECK(read_field(reader, *index, record));
      }
      // The object is closed before settling, so a missing-field failure is reported after the
      // closing brace.
      LK_CHECK(reader.close_object());
      return settle(record, seen,
                    [&](std::string_view key) { return reader.error(missing_field(key)); });
    }
    if (c != '[') return reader.invalid_type(struct_expected(name));
    LK_CHECK(reader.open());
    bool first = true;
    bool ended = false;
    Status status;
    // Positional form, one declared field at a time: until the closing bracket is met, each field
    // takes the next element. After it, optional and defaulted fields take their fallbacks and the
    // first required one fails.
    for_each_field(declared(), [&](const auto& field, std::size_t index) {
      if (!ended) {
        auto more = reader.next_element(first);
        if (!more) {
          status = std::move(more).take_error();
          return false;
        }
        // Once next_element reports the end, ended stays true and no further elements are
        // requested.
        ended = !*more;
      }
      if (!ended) {
        status = read_field(reader, index, record);
        return status.ok();
      }
      if (field.presence == Presence::required) {
        // The failure points past the closing bracket, where reading stopped.
        reader.eat();
        status = reader.error(invalid_length(index, struct_length_expected(name, count)));
        return false;
      }
      record.*(field.member) = field.fallback;
      return true;
    });
    LK_CHECK(std::move(status));
    return reader.close_array();
  }
};

}  // namespace detail

template <class T>
void write(std::string& out, const T& value) {
  // Dispatches to T's codec; a T with no codec does not compile.
  detail::Codec<T>::write(out, value);
}

template <class T>
Result<T> from_value(const nlohmann::json& value) {
  // The target starts value-initialised, so members that no field declares keep their default
  // values.
  T out{};
  LK_CHECK(detail::Codec<T>::read(value, out));
  return out;
}

template <class T>
Result<T> from_text(std::string_view text) {
  detail::TextReader reader(text);
  T out{};
  LK_CHECK(detail::Codec<T>::read(reader, out));
  LK_CHECK(reader.finish());
  return out;
}

}  // namespace lk::json
