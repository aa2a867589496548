/*
 * Pulls JSON tokens out of one text by moving a single byte index, index_, forward. peek() skips
 * whitespace and shows the next byte, and the read and parse methods consume bytes. Every failure
 * becomes a message with a line and column computed from the index at that moment. Callers walk a
 * container as open(), then a loop of next_element(), or next_key() plus colon(), reading each
 * value while it returns true, then close_array() or close_object(). Nesting is bounded by
 * depth_left_, which open() lowers and the close methods raise, and finish() comes last to reject
 * anything after the top-level value.
 */
#include "json/text_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "json/messages.h"
#include "json/utf8.h"

namespace lk::json::detail {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";

// Takes an int so that the -1 end-of-text value from raw_peek() is simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Encodes by range into one to four bytes; for example 0xE9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|(0xE9&0x3F) = 0xA9.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// True when a number whose conversion was out of range is too large (rather than too small):
// its decimal magnitude, from the digits before the point and the exponent, is positive.
bool magnitude_overflows(std::string_view number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  long magnitude = 0;
  bool leading = true;
  // Counts integer digits after any leading zeros: "-120.5e3" gives 3 here, the fraction adds
  // nothing, and the exponent adds 3, so magnitude 6 means overflow.
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (leading && number[i] == '0') continue;
    leading = false;
    ++magnitude;
  }
  // Only while the integer part was all zeros does each zero after the point lower the magnitude:
  // "0.001e-400" reaches -2 here and -402 after the exponent.
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      if (!leading) break;
      if (number[i] != '0')
        leading = false;
      else
        --magnitude;
    }
    while (i < number.size() && is_digit(number[i])) ++i;
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    long exponent = 0;
    // Clamping at 100000 keeps exponent * 10 from overflowing long when the exponent has very many
    // digits.
    for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 100000L);
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

}  // namespace

// The floating kind leaves the switch and reaches describe_float, so every Kind gets a
// description.
std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      return describe_unsigned(number.u);
    case Number::Kind::signed_integer:
      return describe_signed(number.i);
    case Number::Kind::floating:
      break;
  }
  return describe_float(number.f);
}

// Whitespace (space, tab, LF, CR) is consumed for good by advancing index_, but the returned byte
// is not; repeated calls find the whitespace already gone.
int TextReader::peek() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++index_;
  }
  return raw_peek();
}

Error TextReader::error_at(std::size_t index, std::string_view message) const {
  std::string_view before = text_.substr(0, index);
  std::size_t last_newline = before.rfind('\n');
  std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  std::string text(message);
  text.append(" at line ")
      .append(std::to_string(line))
      .append(" column ")
      .append(std::to_string(index - line_start));
  return Error{std::move(text)};
}

// index_ has already passed the last byte read, so error_at gives that byte's column; the index is
// clamped to the text size.
Error TextReader::error(std::string_view message) const {
  return error_at(std::min(index_, text_.size()), message);
}

// Adding one makes the column name the unread byte at index_; at the end of the text it clamps to
// the size, one past the last byte.
Error TextReader::peek_error(std::string_view message) const {
  return error_at(std::min(index_ + 1, text_.size()), message);
}

// Each byte is consumed before comparing, so a mismatch is reported at the offending byte, and
// running out partway gives the EOF message.
Status TextReader::literal(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return error(kEofValue);
    char c = text_[index_++];
    if (c != expected) return error("expected ident");
  }
  return {};
}

// Eats the 'n' that peek() reported, then checks the remaining three bytes.
Status TextReader::read_null() {
  eat();
  return literal("ull");
}

// Follows the JSON number grammar: optional '-', no leading zeros, and digits required after '.'
// and after the exponent sign. Integer digits are accumulated during the scan. Only a number with
// a fraction, an exponent or too many digits is converted again from its text.
Result<Number> TextReader::parse_number() {
  std::size_t start = index_;
  bool negative = raw_peek() == '-';
  if (negative) ++index_;
  if (index_ >= text_.size()) return error(kEofValue);
  int c = static_cast<unsigned char>(text_[index_++]);
  std::uint64_t significand = 0;
  bool fractional = false;  // an integer beyond 64 bits counts as a number with a fraction
  if (c == '0') {
    // A leading zero must stand alone: "01" fails at the '1'.
    if (is_digit(raw_peek())) return peek_error(kInvalidNumber);
  } else if (is_digit(c)) {
    significand = static_cast<std::uint64_t>(c - '0');
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(raw_peek())) {
      auto digit = static_cast<std::uint64_t>(raw_peek() - '0');
      // Stops accumulating once significand * 10 + digit would pass 2^64-1. With significand
      // 1844674407370955161, digit 5 still fits and gives the maximum, while digit 6 switches to
      // floating.
      if (!fractional && significand > (kMax - digit) / 10) fractional = true;
      if (!fractional) significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    return error(kInvalidNumber);
  }
  if (raw_peek() == '.') {
    ++index_;
    // A point needs a digit after it; if the text ends there, the message is the EOF one rather
    // than an invalid number.
    if (!is_digit(raw_peek())) return peek_error(raw_peek() < 0 ? kEofValue : kInvalidNumber);
    while (is_digit(raw_peek())) ++index_;
    fractional = true;
  }
  if (raw_peek() == 'e' || raw_peek() == 'E') {
    ++index_;
    if (raw_peek() == '+' || raw_peek() == '-') ++index_;
    // The exponent needs at least one digit after its optional sign.
    if (index_ >= text_.size()) return error(kEofValue);
    if (!is_digit(static_cast<unsigned char>(text_[index_++]))) return error(kInvalidNumber);
    while (is_digit(raw_peek())) ++index_;
    fractional = true;
  }
  Number number;
  if (!fractional) {
    if (!negative) {
      number.u = significand;
      return number;
    }
    // 2^63 is the magnitude of the smallest int64. That value is assigned directly because
    // negating it as int64 would overflow; smaller magnitudes are negated normally.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // "-0" has no integer form; below the smallest i64 the value goes on as floating.
    if (significand != 0 && significand <= kMinMagnitude) {
      number.kind = Number::Kind::signed_integer;
      number.i = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(significand);
      return number;
    }
  }
  number.kind = Number::Kind::floating;
  // The slice starts at start and so includes any '-'; from_chars returns the signed value.
  std::string_view digits = text_.substr(start, index_ - start);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number.f);
  (void)end;
  // On out of range, from_chars leaves the value unmodified, so the text decides. "1e400" has
  // magnitude 401 and fails, while "-1e-400" becomes -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(digits)) return error("number out of range");
    number.f = negative ? -0.0 : 0.0;
  }
  return number;
}

// Reads exactly four hex digits in either case, giving at most 0xFFFF. With fewer than four bytes
// left, index_ moves to the end so the EOF error points there.
Result<std::uint32_t> TextReader::parse_hex4() {
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    return error(kEofString);
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[index_++];
    std::uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return error("invalid escape");
    value = value * 16 + digit;
  }
  return value;
}

Status TextReader::parse_escape(std::string& out) {
  if (index_ >= text_.size()) return error(kEofString);
  char c = text_[index_++];
  switch (c) {
    case '"':
      out.push_back('"');
      return {};
    case '\\':
      out.push_back('\\');
      return {};
    case '/':
      out.push_back('/');
      return {};
    case 'b':
      out.push_back('\b');
      return {};
    case 'f':
      out.push_back('\f');
      return {};
    case 'n':
      out.push_back('\n');
      return {};
    case 'r':
      out.push_back('\r');
      return {};
    case 't':
      out.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return error("invalid escape");
  }
  std::uint32_t cp = LK_TRY(parse_hex4());
  // A value in 0xDC00-0xDFFF with no preceding high half is rejected.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (text_.substr(index_, 2) != "\\u") {
      index_ = std::min(index_ + 1, text_.size());
      return error("unexpected end of hex escape");
    }
    index_ += 2;
    std::uint32_t low = LK_TRY(parse_hex4());
    if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
    // Joins the pair: 0xD83D with 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_code_point(out, cp);
  return {};
}

// Copies runs of ordinary bytes in one append, stopping only at a quote, a backslash or a byte
// below 0x20. Escapes are decoded into out and the closing quote is consumed. The whole result is
// checked as UTF-8 only at the end, so invalid raw bytes fail after the string has been read.
Status TextReader::read_string_body(std::string& out) {
  // out is replaced, not appended to, so a reused key buffer holds only the latest string.
  out.clear();
  while (true) {
    std::size_t run = index_;
    while (run < text_.size()) {
      auto byte = static_cast<unsigned char>(text_[run]);
      if (byte == '"' || byte == '\\' || byte < 0x20) break;
      ++run;
    }
    out.append(text_.substr(index_, run - index_));
    index_ = run;
    if (index_ >= text_.size()) return error(kEofString);
    char c = text_[index_++];
    if (c == '"') break;
    if (c == '\\') {
      LK_CHECK(parse_escape(out));
      continue;
    }
    return error("control character (\\u0000-\\u001F) found while parsing a string");
  }
  if (!utf8::is_valid(out)) return error("invalid unicode code point");
  return {};
}

// A scalar is consumed and checked before it is described, so "nul" fails with its syntax message.
// Arrays and objects are named without consuming anything.
Error TextReader::invalid_type(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case 'n': {
      auto st = read_null();
      if (!st) return std::move(st).take_error();
      return error(detail::invalid_type("null", expected));
    }
    case 't':
    case 'f': {
      eat();
      auto st = literal(c == 't' ? "rue" : "alse");
      if (!st) return std::move(st).take_error();
      return error(detail::invalid_type(c == 't' ? "boolean `true`" : "boolean `false`", expected));
    }
    case '"': {
      eat();
      auto st = read_string_body(found);
      if (!st) return std::move(st).take_error();
      return error(detail::invalid_type(describe_string(found), expected));
    }
    case '[':
      return error(detail::invalid_type("sequence", expected));
    case '{':
      return error(detail::invalid_type("map", expected));
    // -1 is peek()'s end-of-text value.
    case -1:
      return peek_error(kEofValue);
    default:
      break;
  }
  if (c == '-' || is_digit(c)) {
    auto number = parse_number();
    if (!number) return std::move(number).take_error();
    return error(detail::invalid_type(describe_number(*number), expected));
  }
  return peek_error(kExpectedValue);
}

Status TextReader::read_string(std::string& out, std::string_view expected) {
  // Any non-string value goes through invalid_type, which also reports malformed text by its
  // syntax.
  if (peek() != '"') return invalid_type(expected);
  eat();
  return read_string_body(out);
}

Status TextReader::read_bool(bool& out, std::string_view expected) {
  int c = peek();
  if (c != 't' && c != 'f') return invalid_type(expected);
  eat();
  // The first byte decides the value; literal() then confirms the rest of the word.
  out = c == 't';
  return literal(out ? "rue" : "alse");
}

Status TextReader::read_number(Number& out, std::string_view expected) {
  int c = peek();
  if (c != '-' && !is_digit(c)) return invalid_type(expected);
  out = LK_TRY(parse_number());
  return {};
}

Status TextReader::open() {
  // depth_left_ is lowered before the test, so starting from 128, at most 127 containers can be
  // open at once. The failing call reports at the bracket itself, which has not been eaten.
  if (--depth_left_ == 0) return peek_error("recursion limit exceeded");
  eat();
  return {};
}

// first marks that the leading element is still pending. That element needs no comma, and every
// later one needs exactly one. After a comma, ']' is a trailing comma and the end of the text is
// an unfinished value.
Result<bool> TextReader::next_element(bool& first) {
  int c = peek();
  if (c == ']') return false;
  if (c == ',' && !first) {
    eat();
    c = peek();
  } else if (c >= 0) {
    if (!first) return peek_error("expected `,` or `]`");
    first = false;
  } else {
    return peek_error(kEofList);
  }
  if (c == ']') return peek_error(kTrailingComma);
  if (c < 0) return peek_error(kEofValue);
  return true;
}

// Uses the same comma rules as next_element, but a member must begin with a quoted key, read here
// into key; the caller then calls colon() and reads the value.
Result<bool> TextReader::next_key(bool& first, std::string& key) {
  int c = peek();
  if (c == '}') return false;
  if (c == ',' && !first) {
    eat();
    c = peek();
  } else if (c >= 0) {
    if (!first) return peek_error("expected `,` or `}`");
    first = false;
  } else {
    return peek_error(kEofObject);
  }
  if (c == '"') {
    eat();
    LK_CHECK(read_string_body(key));
    return true;
  }
  if (c == '}') return peek_error(kTrailingComma);
  if (c < 0) return peek_error(kEofValue);
  return peek_error("key must be a string");
}

Status TextReader::colon() {
  int c = peek();
  if (c == ':') {
    eat();
    return {};
  }
  return peek_error(c < 0 ? kEofObject : "expected `:`");
}

// Besides the ']' that ends a loop over next_element, a ',' is eaten here. A ']' after it is then
// reported as a trailing comma, and anything else as trailing characters.
Status TextReader::close_array() {
  int c = peek();
  if (c == ']') {
    eat();
    // Undoes the decrement made by open().
    ++depth_left_;
    return {};
  }
  if (c == ',') {
    eat();
    return peek_error(peek() == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return peek_error(c < 0 ? kEofList : kTrailingCharacters);
}

Status TextReader::close_object() {
  int c = peek();
  if (c == '}') {
    eat();
    ++depth_left_;
    return {};
  }
  // A ',' before the brace is reported as a trailing comma without looking further.
  if (c == ',') return peek_error(kTrailingComma);
  return peek_error(c < 0 ? kEofObject : kTrailingCharacters);
}

// Reads with the same methods as the typed reads, so a skipped value must be as well-formed as a
// kept one. Nested containers recurse through skip_value, bounded by open()'s depth limit.
Status TextReader::skip_value() {
  int c = peek();
  if (c == 'n') return read_null();
  if (c == 't' || c == 'f') {
    bool ignored;
    // The empty expected text is never shown: c is already 't' or 'f', so read_bool cannot take
    // its invalid-type path.
    return read_bool(ignored, "");
  }
  if (c == '-' || is_digit(c)) {
    LK_TRY(parse_number());
    return {};
  }
  if (c == '"') {
    std::string ignored;
    eat();
    return read_string_body(ignored);
  }
  bool first = true;
  if (c == '[') {
    LK_CHECK(open());
    while (LK_TRY(next_element(first))) LK_CHECK(skip_value());
    return close_array();
  }
  if (c == '{') {
    LK_CHECK(open());
    std::string key;
    while (LK_TRY(next_key(first, key))) {
      LK_CHECK(colon());
      LK_CHECK(skip_value());
    }
    return close_object();
  }
  return peek_error(c < 0 ? kEofValue : kExpectedValue);
}

// peek() first skips trailing whitespace, so any byte left is reported at its own column.
Status TextReader::finish() {
  if (peek() >= 0) return peek_error(kTrailingCharacters);
  return {};
}

}  // namespace lk::json::detail
