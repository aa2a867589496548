/*
 * Loads and saves the profile list as JSON sealed in servers.enc, and falls back to the legacy
 * migration when no plaintext comes back.
 */
#include "store/profile_store.h"

#include "json/record.h"
#include "store/encrypted_file.h"
#include "store/legacy_migration.h"

namespace lk::store {

namespace {

constexpr const char* kServersFile = "servers.enc";

}  // namespace

Result<std::vector<StoredProfile>> load_profiles(AppHandle& app) {
  const auto dir = LK_TRY(app_data_dir(app));
  auto plaintext = LK_TRY(decrypt_file(dir / kServersFile));
  // An absent plaintext hands over to migrate_legacy_profiles, which saves servers.enc itself.
  if (!plaintext) return migrate_legacy_profiles(app);
  auto profiles = stored_profiles_from_json(*plaintext);
  // A file that decrypts but is not a StoredProfile array keeps its parse message after the
  // prefix.
  if (!profiles) return fail("decrypted profile data is corrupt: " + profiles.error());
  return std::move(profiles).value();
}

Status save_profiles(AppHandle& app, const std::vector<StoredProfile>& profiles) {
  const std::string text = json::write(profiles);
  const auto dir = LK_TRY(app_data_dir(app));
  return encrypt_to_file(dir / kServersFile, text);
}

}  // namespace lk::store
