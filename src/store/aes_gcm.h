// AES-256-GCM with empty associated data, a 12-byte nonce and a 16-byte tag:
// the cipher of the store's sealed files (OpenSSL EVP).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lk::store {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using Nonce = std::array<std::uint8_t, kNonceSize>;

// The 32 key bytes, wiped when they go out of scope.
class CipherKey {
 public:
  explicit CipherKey(const std::array<std::uint8_t, kKeySize>& bytes) : bytes_(bytes) {}
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;
  CipherKey(CipherKey&& other) noexcept;
  CipherKey& operator=(CipherKey&&) = delete;
  ~CipherKey();

  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, kKeySize> bytes_;
};

// Ciphertext followed by the tag; "encryption failed" when the cipher refuses.
Result<std::string> seal(const CipherKey& key, const Nonce& nonce, std::string_view plaintext);

// The plaintext of ciphertext-and-tag, or nullopt when it does not
// authenticate (or is shorter than a tag).
std::optional<std::string> unseal(const CipherKey& key, const Nonce& nonce,
                                  std::string_view sealed);

}  // namespace lk::store
