// Lossy UTF-8 decoding: one U+FFFD per maximal invalid subpart, and the stream decoder, which
// must give the same text however the bytes are split into chunks.
#include "json/utf8.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
  std::string bytes;
  std::string expected;
};

// Shared by the whole-text and stream tests. An entry whose expected text equals its bytes is
// valid UTF-8, and the first test uses that equality as the is_valid answer.
const std::vector<Utf8Case>& cases() {
  static const std::vector<Utf8Case> all = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", std::string(R)},
      {"a\x80z", std::string("a") + R + "z"},
      {"\xC0\xAF", std::string(R) + R},                  // overlong lead byte
      {"\xE0\x80\xAF", std::string(R) + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", std::string(R) + R + R},          // surrogate
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},  // beyond U+10FFFF
      {"\xF5\x80", std::string(R) + R},
      {"\xE2\x82", std::string(R)},  // truncated at the end
      {"\xE2\x82z", std::string(R) + "z"},
      {"\xF0\x9F\x98", std::string(R)},
      {"\xF0\x9F\x98\xE2\x82\xAC", std::string(R) + "\xE2\x82\xAC"},
      // The standard's example of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       std::string("a") + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  return all;
}

TEST(Utf8, ToValidReplacesEachMaximalInvalidSubpart) {
  for (const auto& c : cases()) {
    EXPECT_EQ(utf8::to_valid(c.bytes), c.expected) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8::is_valid(c.bytes), c.bytes == c.expected) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, StreamDecoderGivesTheSameTextForEverySplit) {
  for (const auto& c : cases()) {
    const std::string& b = c.bytes;
    // Every pair of cut points i <= j splits the bytes into three chunks, empty ones included. n
    // bytes give (n+1)(n+2)/2 splits, which is 105 for the 13-byte example.
    for (std::size_t i = 0; i <= b.size(); ++i) {
      for (std::size_t j = i; j <= b.size(); ++j) {
        utf8::StreamDecoder decoder;
        std::string out = decoder.feed(std::string_view(b).substr(0, i));
        out += decoder.feed(std::string_view(b).substr(i, j - i));
        out += decoder.feed(std::string_view(b).substr(j));
        // finish turns any bytes still held into a replacement, so a truncated tail must come out
        // the same however it was split.
        out += decoder.finish();
        EXPECT_EQ(out, c.expected) << testing::PrintToString(b) << " split " << i << "," << j;
      }
    }
  }
}

TEST(Utf8, StreamDecoderCarriesASplitCharacterAndFlushesAnUnfinishedOne) {
  // feed returns only complete characters and holds an incomplete tail. "\xF0" alone yields
  // nothing and an empty feed keeps what is held. finish flushes it as one U+FFFD, and a second
  // finish has nothing left.
  utf8::StreamDecoder decoder;
  EXPECT_EQ(decoder.feed("a\xE2\x82"), "a");
  EXPECT_EQ(decoder.feed("\xAC"
                         "b"),
            "\xE2\x82\xAC"
            "b");
  EXPECT_EQ(decoder.feed("\xF0"), "");
  EXPECT_EQ(decoder.feed(""), "");
  EXPECT_EQ(decoder.finish(), R);
  EXPECT_EQ(decoder.finish(), "");
}

TEST(Utf8, StreamDecoderOutputOfValidTextStaysWithinTheChunkPlusCarry) {
  // Four-byte characters cut at every offset: each output is at most the chunk plus 3 bytes.
  std::string text;
  // 3000 four-byte characters make 12000 bytes, and chunks of 1, 5 and 8192 cut them at different
  // offsets.
  for (int i = 0; i < 3000; ++i) text += "\xF0\x9F\x98\x80";
  for (std::size_t chunk : {1u, 5u, 8192u}) {
    utf8::StreamDecoder decoder;
    std::string all;
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      std::string out = decoder.feed(std::string_view(text).substr(at, chunk));
      // At most three held bytes can be put in front of a chunk, hence chunk + 3.
      EXPECT_LE(out.size(), chunk + 3);
      all += out;
    }
    all += decoder.finish();
    EXPECT_EQ(all, text);
  }
}

// cut_at_char returns the longest prefix of at most limit bytes that ends on a character boundary.
// A character crossing the limit is dropped whole, and bytes that are all continuation bytes have
// no boundary, so the cut falls at the limit.
TEST(Utf8, CutAtCharNeverEndsInsideACharacter) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"ab\xE2\x82\xAC", 3, "ab"},
      {"ab\xE2\x82\xAC", 4, "ab"},
      {"ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},
      {"ab\xE2\x82\xAC"
       "c",
       5, "ab\xE2\x82\xAC"},
      {"a\xF0\x9F\x98\x80", 4, "a"},  // a 4-byte character across the limit
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"short", 100, "short"},
      {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},  // no boundary near: cut at the limit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::cut_at_char(c.text, c.limit), c.expected) << c.text << " " << c.limit;
  }
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAndKeepsInvalidBytes) {
  // Both ends lose ASCII and multibyte white space; an invalid byte or an incomplete sequence
  // counts as text and stays.
  EXPECT_EQ(utf8::trim(" \t\r\n x y \xC2\xA0\xE3\x80\x80"), "x y");
  EXPECT_EQ(utf8::trim("\xE2\x80\x83"), "");
  EXPECT_EQ(utf8::trim("\xFF "), "\xFF");
  EXPECT_EQ(utf8::trim(" \xE2\x80"), "\xE2\x80");
  EXPECT_EQ(utf8::trim("\xE2\x80\xA8"
                       "a"
                       "\xE2\x80\xA9"),
            "a");  // line and paragraph separators
}

}  // namespace
}  // namespace lk
