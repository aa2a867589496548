// UTF-8 checks and lossy decoding for bytes that come from outside (remote output, file names,
// stored text): each maximal invalid subpart becomes one U+FFFD, the rule browsers use.
#pragma once

#include <string>
#include <string_view>

namespace lk::utf8 {

bool is_valid(std::string_view bytes);

// Valid text unchanged; otherwise every maximal invalid subpart replaced by U+FFFD.
std::string to_valid(std::string_view bytes);

// The character that starts at `at`: its code point and its length in bytes; length 0 when
// the bytes there are not a well-formed character.
struct Char {
  char32_t point;
  std::size_t length;
};
Char char_at(std::string_view text, std::size_t at);

// Unicode White_Space.
bool is_white_space(char32_t point);

// `text` without Unicode white space at either end (bytes that are not UTF-8 stay).
std::string_view trim(std::string_view text);

// The longest prefix of `text` of at most `limit` bytes that does not end inside a
// multi-byte character (for valid text; invalid bytes are cut where they stand).
// Callers that send output in capped pieces cut it with this.
std::string_view cut_at_char(std::string_view text, std::size_t limit);

// Decodes a byte stream read in chunks: a character split between two chunks is carried over
// instead of becoming two U+FFFD.
//
// Size bound: for valid input, feed(chunk) returns at most chunk.size() + 3 bytes (the carried
// tail of the previous chunk, at most 3 bytes, joins this one). Each invalid byte may become the
// 3 bytes of U+FFFD, so for arbitrary input the bound is 3 * (chunk.size() + 3). Callers that need
// a hard cap per message split the output themselves.
class StreamDecoder {
 public:
  std::string feed(std::string_view chunk);
  // Flushes an incomplete sequence left at the end of the stream as U+FFFD.
  std::string finish();

 private:
  std::string carry_;  // a valid but incomplete sequence, at most 3 bytes
};

}  // namespace lk::utf8
