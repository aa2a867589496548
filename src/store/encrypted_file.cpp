/*
 * Reads and writes the store's sealed files. encrypt_to_file draws a random nonce, seals under the
 * master key, and writes the nonce followed by the sealed bytes through replace_file. decrypt_file
 * splits the first 12 bytes off as the nonce and unseals the rest. app_data_dir resolves the data
 * folder and makes it private on each call.
 */
#include "store/encrypted_file.h"

#include <algorithm>

#include "store/aes_gcm.h"
#include "store/file_io.h"
#include "store/master_key.h"
#include "store/random_bytes.h"

namespace lk::store {

Result<std::filesystem::path> app_data_dir(AppHandle& app) {
  auto dir = app.data_dir();
  if (!dir) return fail("could not resolve app data dir: " + dir.error());
  LK_CHECK(make_private_dir(*dir));
  return std::move(dir).value();
}

Status encrypt_to_file(const std::filesystem::path& path, const std::string& plaintext) {
  // A fresh nonce on every write, so saving the same plaintext twice gives different files.
  Nonce nonce{};
  fill_random(nonce);
  const CipherKey key = LK_TRY(master_key());
  const std::string sealed = LK_TRY(seal(key, nonce, plaintext));
  std::string file(nonce.begin(), nonce.end());
  file += sealed;
  return replace_file(path, file);
}

Result<std::optional<std::string>> decrypt_file(const std::filesystem::path& path) {
  auto file = LK_TRY(read_file_if_present(path));
  // An absent file returns before master_key is asked for.
  if (!file) return std::optional<std::string>();
  // A 20-byte file passes this check but is shorter than nonce plus tag, so it fails below as
  // undecryptable.
  if (file->size() <= kNonceSize) return fail(path.string() + " is corrupt");
  const CipherKey key = LK_TRY(master_key());
  Nonce nonce{};
  std::copy_n(file->begin(), kNonceSize, nonce.begin());
  auto plaintext = unseal(key, nonce, std::string_view(*file).substr(kNonceSize));
  if (!plaintext) {
    return fail("could not decrypt " + path.string() + " (missing or wrong master key)");
  }
  return std::optional<std::string>(std::move(*plaintext));
}

}  // namespace lk::store
