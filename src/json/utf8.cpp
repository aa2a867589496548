#include "json/utf8.h"

namespace lk::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Kind { valid, invalid, truncated };

struct Sequence {
  Kind kind;
  std::size_t length;  // bytes of the character, of the invalid subpart, or of the prefix seen
};

// Looks at the sequence that starts at bytes[at]. The ranges of the second byte exclude overlong
// forms, surrogates and code points beyond U+10FFFF (Unicode table 3-7).
Sequence sequence_at(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {Kind::valid, 1};
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Kind::invalid, 1};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (at + i >= bytes.size()) return {Kind::truncated, i};
    unsigned char next = byte(at + i);
    if (next < low || next > high) return {Kind::invalid, i};
    low = 0x80;
    high = 0xBF;
  }
  return {Kind::valid, need};
}

// Appends the decoding of `bytes` to `out`; with `carry` set, an incomplete sequence at the end
// is stored there instead of being replaced.
void decode(std::string_view bytes, std::string& out, std::string* carry) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t run = at;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(at, run - at));
    at = run;
    if (at >= bytes.size()) break;
    Sequence seq = sequence_at(bytes, at);
    if (seq.kind == Kind::valid) {
      out.append(bytes.substr(at, seq.length));
    } else if (seq.kind == Kind::truncated && carry != nullptr) {
      carry->assign(bytes.substr(at));
      return;
    } else {
      out.append(kReplacement);
    }
    at += seq.length;
  }
}

}  // namespace

bool is_valid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    Sequence seq = sequence_at(bytes, at);
    if (seq.kind != Kind::valid) return false;
    at += seq.length;
  }
  return true;
}

std::string to_valid(std::string_view bytes) {
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  decode(bytes, out, nullptr);
  return out;
}

std::string StreamDecoder::feed(std::string_view chunk) {
  std::string out;
  if (!carry_.empty()) {
    // Complete (or refute) the carried character with the first bytes of this chunk.
    std::string joined = std::move(carry_);
    carry_.clear();
    std::size_t take = std::min<std::size_t>(chunk.size(), 4 - joined.size());
    joined.append(chunk.substr(0, take));
    Sequence seq = sequence_at(joined, 0);
    if (seq.kind == Kind::truncated) {
      carry_ = std::move(joined);  // the chunk was too short to decide
      return out;
    }
    // The carried bytes are a valid prefix, so the sequence (or its invalid subpart) reaches
    // into the chunk; decoding goes on after the part of the chunk it used.
    out.append(seq.kind == Kind::valid ? std::string_view(joined).substr(0, seq.length)
                                       : kReplacement);
    chunk.remove_prefix(seq.length - (joined.size() - take));
  }
  out.reserve(out.size() + chunk.size());
  decode(chunk, out, &carry_);
  return out;
}

std::string StreamDecoder::finish() {
  if (carry_.empty()) return {};
  carry_.clear();
  return std::string(kReplacement);
}

Char char_at(std::string_view text, std::size_t at) {
  const Sequence seq = sequence_at(text, at);
  if (seq.kind != Kind::valid) return {0, 0};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (seq.length == 1) return {byte(0), 1};
  char32_t point = byte(0) & (0x7F >> seq.length);
  for (std::size_t i = 1; i < seq.length; ++i) point = (point << 6) | (byte(i) & 0x3F);
  return {point, seq.length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view text) {
  auto continuation = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // Leading: walk forward over white space characters.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Char c = char_at(text, begin);
    if (c.length == 0 || !is_white_space(c.point)) break;
    begin += c.length;
  }
  // Trailing: step back to each character's lead byte.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && continuation(start)) --start;
    const Char c = char_at(text, start);
    if (c.length != end - start || !is_white_space(c.point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view cut_at_char(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  auto continuation = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // A character is at most four bytes: step back at most three to its lead byte.
  std::size_t end = limit;
  while (end > 0 && limit - end < 3 && continuation(end)) --end;
  if (continuation(end)) end = limit;  // not a character boundary anywhere near: invalid bytes
  return text.substr(0, end);
}

}  // namespace lk::utf8
