/*
 * Implements the store's AES-256-GCM sealing with OpenSSL EVP. seal encrypts into a buffer sized
 * for ciphertext plus tag and writes the tag from the context after the ciphertext. unseal splits
 * that tag off, decrypts, sets the expected tag and lets the final step verify it. Each call
 * builds its own cipher context, freed by a unique_ptr deleter on every return. CipherKey wipes
 * its bytes on destruction and wipes the source on move.
 */
#include "store/aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace lk::store {

namespace {

// The deleter lets every early return free the context without explicit cleanup.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

// The array is copied, then the source is cleansed, so a moved-from key holds only zeros.
CipherKey::CipherKey(CipherKey&& other) noexcept : bytes_(other.bytes_) {
  OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
}

CipherKey::~CipherKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Result<std::string> seal(const CipherKey& key, const Nonce& nonce, std::string_view plaintext) {
  // The same text is returned for every failing step, so callers cannot tell which step refused.
  const Error refused = fail("encryption failed");
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                                     nonce.data()) != 1) {
    return refused;
  }
  // GCM output is as long as its input: 100 plaintext bytes give 116 sealed bytes with the tag.
  std::string sealed(plaintext.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  int written = 0;
  // EVP lengths are int: a plaintext beyond that is refused rather than cut.
  if (plaintext.size() > static_cast<std::size_t>(INT32_MAX - 64)) return refused;
  // Empty plaintext skips the update, but Final still yields a tag, so "" seals to 16 bytes.
  if (!plaintext.empty() && EVP_EncryptUpdate(context.get(), out, &written, bytes_of(plaintext),
                                              static_cast<int>(plaintext.size())) != 1) {
    return refused;
  }
  int final_written = 0;
  // GCM adds no padding, so final writes nothing. The sum check confirms the ciphertext is exactly
  // the plaintext's length.
  if (EVP_EncryptFinal_ex(context.get(), out + written, &final_written) != 1 ||
      static_cast<std::size_t>(written + final_written) != plaintext.size()) {
    return refused;
  }
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) !=
      1) {
    return refused;
  }
  return sealed;
}

std::optional<std::string> unseal(const CipherKey& key, const Nonce& nonce,
                                  std::string_view sealed) {
  // Exactly 16 bytes means an empty ciphertext, which is still checked against its tag.
  if (sealed.size() < kTagSize) return std::nullopt;
  const std::string_view ciphertext = sealed.substr(0, sealed.size() - kTagSize);
  // The tag is copied because setting it takes a non-const pointer.
  std::string tag(sealed.substr(ciphertext.size()));
  if (ciphertext.size() > static_cast<std::size_t>(INT32_MAX - 64)) return std::nullopt;

  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                                     nonce.data()) != 1) {
    return std::nullopt;
  }
  std::string plaintext(ciphertext.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
  int written = 0;
  if (!ciphertext.empty() && EVP_DecryptUpdate(context.get(), out, &written, bytes_of(ciphertext),
                                               static_cast<int>(ciphertext.size())) != 1) {
    return std::nullopt;
  }
  // The expected tag must be set before DecryptFinal_ex, which is where it is compared.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
    return std::nullopt;
  }
  int final_written = 0;
  if (EVP_DecryptFinal_ex(context.get(), out + written, &final_written) != 1) {
    // Wipe what was decrypted before the tag check failed.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return std::nullopt;
  }
  // Reached only after the tag has verified.
  return plaintext;
}

}  // namespace lk::store
