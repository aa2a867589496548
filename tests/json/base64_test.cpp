/*
 * Tests encoding with padding and its round trip through decode, and decode's refusal of any
 * non-canonical text with an exact message giving the symbol's byte value and offset.
 */
#include "json/base64.h"

#include <gtest/gtest.h>

namespace {

using lk::base64::decode;
using lk::base64::encode;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
  const struct {
    std::string_view plain, encoded;
  } cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE\xFD", "//79"},
  };
  // Each case is encoded, and the expected text is then decoded back to the same bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(encode(bytes(c.plain)), c.encoded);
    auto back = decode(c.encoded);
    ASSERT_TRUE(back) << c.encoded << ": " << back.error();
    EXPECT_EQ(*back, bytes(c.plain));
  }
}

// "Zh==" fails because 'h' (104) leaves bits set that no output byte holds. "Z=9v" fails on an '='
// at offset 1, which stands inside the data.
TEST(Base64, DecodesOnlyTheCanonicalForm) {
  const struct {
    std::string_view text, error;
  } cases[] = {
      {"Zg", "Invalid padding"},     // padding missing
      {"Zg=", "Invalid padding"},    // padding short
      {"Zm8==", "Invalid padding"},  // padding too long
      {"Zm9v====", "Invalid padding"},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY===", "Invalid input length: 5"},
      {"Zh==", "Invalid last symbol 104, offset 1."},  // low bits set after the last byte
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Z=9v", "Invalid symbol 61, offset 1."},  // "=" inside the data
      {"Zm9v\xC3\xA9", "Invalid symbol 195, offset 4."},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
