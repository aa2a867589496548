// The master key entry's text: 44 canonical Base64 characters of 32 bytes.
#include <gtest/gtest.h>

#include "store/master_key.h"

namespace {

// decode_master_key checks the Base64 form before the length. Malformed text reports the decoder's
// own complaint, while well-formed text that decodes to anything but 32 bytes reports the wrong
// length. For example, 22 'A' plus "==" decodes to 16 bytes.
TEST(MasterKeyText, AcceptsOnly44CanonicalCharactersOf32Bytes) {
  const std::string zeros(43, 'A');
  const struct {
    std::string text, error;
  } cases[] = {
      {zeros, "stored master key is corrupt: Invalid padding"},  // 43 characters, "=" missing
      {zeros.substr(0, 42) + "B=",
       "stored master key is corrupt: Invalid last symbol 66, offset 42."},
      {zeros.substr(0, 20) + "*" + zeros.substr(21) + "=",
       "stored master key is corrupt: Invalid symbol 42, offset 20."},
      {std::string(22, 'A') + "==", "stored master key has the wrong length"},  // 16 bytes
      {std::string(48, 'A'), "stored master key has the wrong length"},         // 36 bytes
      {"", "stored master key has the wrong length"},
  };
  for (const auto& c : cases) {
    auto key = lk::store::decode_master_key(c.text);
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error(), c.error) << c.text;
  }
  // Forty-three 'A' characters followed by one "=" decode to exactly 32 bytes and are accepted.
  EXPECT_TRUE(lk::store::decode_master_key(zeros + "="));
}

}  // namespace
