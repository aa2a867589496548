#include "store/master_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "json/base64.h"
#include "platform/secrets/secret_store.h"
#include "store/random_bytes.h"

namespace lk::store {

namespace {

// Creating the key is check-then-write on the store: two threads that both
// find it missing would each write a key, and files sealed under the first
// would be lost. Creation happens under this lock, after reading again.
std::mutex& creation_lock() {
  static std::mutex lock;
  return lock;
}

Result<std::optional<std::string>> read_stored_key() {
  auto stored = platform::read_secret(kCredentialService, kMasterKeyUser);
  if (!stored) return fail("keychain read failed: " + stored.error());
  return std::move(stored).value();
}

Result<CipherKey> create_master_key() {
  std::array<std::uint8_t, kKeySize> bytes{};
  fill_random(bytes);
  CipherKey key(bytes);
  std::string text = base64::encode(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  auto written = platform::write_secret(kCredentialService, kMasterKeyUser, text);
  OPENSSL_cleanse(text.data(), text.size());
  if (!written) return fail("keychain write failed: " + written.error());
  return key;
}

}  // namespace

Result<CipherKey> decode_master_key(std::string_view text) {
  auto decoded = base64::decode(text);
  if (!decoded) return fail("stored master key is corrupt: " + decoded.error());
  std::vector<std::uint8_t>& bytes = *decoded;
  if (bytes.size() != kKeySize) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return fail("stored master key has the wrong length");
  }
  std::array<std::uint8_t, kKeySize> key_bytes{};
  std::copy(bytes.begin(), bytes.end(), key_bytes.begin());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  CipherKey key(key_bytes);
  OPENSSL_cleanse(key_bytes.data(), key_bytes.size());
  return key;
}

Result<CipherKey> master_key() {
  auto stored = LK_TRY(read_stored_key());
  if (!stored) {
    std::lock_guard guard(creation_lock());
    stored = LK_TRY(read_stored_key());
    if (!stored) return create_master_key();
  }
  auto key = decode_master_key(*stored);
  OPENSSL_cleanse(stored->data(), stored->size());
  return key;
}

}  // namespace lk::store
