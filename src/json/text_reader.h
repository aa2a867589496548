// A reader of JSON text for the file variant of the record layer. It reads one token at a time
// as the record being read asks for it, so a failure stops reading at the point where it is
// found, and every message carries " at line {} column {}" for that point: the column counts
// bytes from 1; an error about what was just read points at its last byte, an error about what
// comes next at that next byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lk::json::detail {

// A JSON number as read: integers that fit 64 bits stay integers, the rest are floating.
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

std::string describe_number(const Number& number);

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // The next byte after whitespace, not consumed; -1 at the end of the text.
  int peek();
  void eat() { ++index_; }

  Error error(std::string_view message) const;       // at the last byte read
  Error peek_error(std::string_view message) const;  // at the next byte

  // Whole values of one kind; any other value fails with "invalid type" and `expected`.
  Status read_string(std::string& out, std::string_view expected);
  Status read_bool(bool& out, std::string_view expected);
  Status read_number(Number& out, std::string_view expected);
  // After peek() gave 'n': reads the literal null.
  Status read_null();
  // After the opening quote was eaten: the rest of the string, escapes decoded.
  Status read_string_body(std::string& out);
  // The "invalid type" failure for the value ahead (a scalar is read first, so a malformed
  // one fails with its syntax message instead).
  Error invalid_type(std::string_view expected);

  // Arrays and objects. open() is called when peek() gave '[' or '{'; `first` starts true.
  Status open();
  // True when an element follows (not consumed), false at the closing bracket (not consumed).
  Result<bool> next_element(bool& first);
  // True with `key` read when a member follows; false at the closing brace (not consumed).
  Result<bool> next_key(bool& first, std::string& key);
  Status colon();
  // Eats the closing bracket or brace; anything else is a failure.
  Status close_array();
  Status close_object();

  // Reads and drops one value of any kind (unknown keys).
  Status skip_value();
  // Only whitespace may follow the value.
  Status finish();

 private:
  Status literal(std::string_view rest);
  Result<Number> parse_number();
  Status parse_escape(std::string& out);
  Result<std::uint32_t> parse_hex4();
  int raw_peek() const {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
  }
  Error error_at(std::size_t index, std::string_view message) const;

  std::string_view text_;
  std::size_t index_ = 0;
  int depth_left_ = 128;  // nesting limit, so hostile input cannot exhaust the stack
};

}  // namespace lk::json::detail
