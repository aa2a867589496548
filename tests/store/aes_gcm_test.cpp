/*
 * Checks the seal/unseal pair: a fixed vector pins the exact output bytes, with the ciphertext
 * first and the tag after it. Unseal must fail when any single bit is flipped, when the nonce or
 * key changes, or when the sealed text is cut short or extended.
 */
#include "store/aes_gcm.h"

#include <gtest/gtest.h>

namespace {

using lk::store::CipherKey;
using lk::store::Nonce;

// Decodes each pair of hex digits into one byte; a trailing odd digit is ignored because of the i
// + 1 bound.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Makes a key with every byte equal to fill, so two different fills give two different keys.
CipherKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, lk::store::kKeySize> bytes{};
  bytes.fill(fill);
  return CipherKey(bytes);
}

// Pins the sealed-file format: AES-256-GCM, empty associated data, the tag
// after the ciphertext.
TEST(AesGcm, KnownAnswer) {
  const std::string expected =
      from_hex("cea7403d4d606b6e074ec5d3baf39d18") + from_hex("d0d1c8a799996bf0265b98b5d48ab919");
  const Nonce nonce{};
  auto sealed = lk::store::seal(key_of(0), nonce, std::string(16, '\0'));
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(*sealed, expected);
  EXPECT_EQ(lk::store::unseal(key_of(0), nonce, expected), std::string(16, '\0'));
}

TEST(AesGcm, RefusesWhatDoesNotAuthenticate) {
  const Nonce nonce{};
  const std::string sealed = *lk::store::seal(key_of(7), nonce, "secret text");
  EXPECT_EQ(lk::store::unseal(key_of(7), nonce, sealed), "secret text");
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string flipped = sealed;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_FALSE(lk::store::unseal(key_of(7), nonce, flipped)) << "byte " << i;
  }
  Nonce other{};
  other[11] = 1;
  EXPECT_FALSE(lk::store::unseal(key_of(7), other, sealed));
  EXPECT_FALSE(lk::store::unseal(key_of(8), nonce, sealed));
  // Fifteen bytes cannot hold the 16-byte tag, and an appended byte shifts where the tag is read
  // from, so both must be refused.
  EXPECT_FALSE(lk::store::unseal(key_of(7), nonce, sealed.substr(0, 15)));
  EXPECT_FALSE(lk::store::unseal(key_of(7), nonce, sealed + "x"));
}

}  // namespace
