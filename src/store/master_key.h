// The master key: 32 random bytes kept only in the credential store, as the
// 44-character padded Base64 text under service "com.quindlewood.tarnhollow",
// user "master-key". Created on first use, never rotated or deleted; fetched
// again for every encryption and decryption.
#pragma once

#include <string_view>

#include "app/result.h"
#include "store/aes_gcm.h"

namespace lk::store {

inline constexpr std::string_view kCredentialService = "com.quindlewood.tarnhollow";
inline constexpr std::string_view kMasterKeyUser = "master-key";

// The key from the store, or a new one written there when the entry is
// missing. Any other read failure leaves the entry as it is:
// "keychain read failed: {}", "keychain write failed: {}",
// "stored master key is corrupt: {}", "stored master key has the wrong length".
Result<CipherKey> master_key();

// The stored text as a key (the last two texts above).
Result<CipherKey> decode_master_key(std::string_view text);

}  // namespace lk::store
