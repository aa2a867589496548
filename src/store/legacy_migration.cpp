#include "store/legacy_migration.h"

#include <cstdio>

#include "platform/secrets/secret_store.h"
#include "store/encrypted_file.h"
#include "store/file_io.h"
#include "store/master_key.h"
#include "store/profile_store.h"

namespace lk::store {

namespace {

constexpr const char* kLegacyFile = "servers.json";
// Where a servers.json that is not a profile list is kept once the migration
// has moved past it: it may still hold the user's only copy of the list.
constexpr const char* kInvalidLegacyFile = "servers.json.invalid";

std::string legacy_user(std::string_view id, std::string_view field) {
  return std::string(id) + ":" + std::string(field);
}

void delete_legacy_secrets(const std::vector<ServerProfile>& profiles) {
  for (const auto& profile : profiles) {
    for (const char* field : {"password", "keyPassphrase", "keyText", "sudoPassword"}) {
      // A secret that stays behind is harmless: nothing reads it again.
      (void)platform::delete_secret(kCredentialService, legacy_user(profile.id, field));
    }
  }
}

}  // namespace

std::optional<std::string> read_legacy_secret(std::string_view id, std::string_view field) {
  auto secret = platform::read_secret(kCredentialService, legacy_user(id, field));
  if (!secret) return std::nullopt;
  return std::move(secret).value();
}

StoredProfile legacy_to_stored_profile(const ServerProfile& profile) {
  StoredProfile stored;
  stored.id = profile.id;
  stored.name = profile.name;
  stored.host = profile.host;
  stored.port = profile.port;
  stored.username = profile.username;
  stored.authMethod = profile.authMethod;
  stored.keyPath = profile.keyPath;
  stored.keyText = read_legacy_secret(profile.id, "keyText");
  stored.keyPassphrase = read_legacy_secret(profile.id, "keyPassphrase");
  stored.password = read_legacy_secret(profile.id, "password");
  stored.sudoPassword = read_legacy_secret(profile.id, "sudoPassword");
  return stored;
}

Result<std::vector<StoredProfile>> migrate_legacy_profiles(AppHandle& app) {
  const auto dir = LK_TRY(app_data_dir(app));
  const auto legacy_path = dir / kLegacyFile;
  const auto text = LK_TRY(read_text_file_if_present(legacy_path));
  if (!text) return std::vector<StoredProfile>();

  auto legacy = server_profiles_from_json(*text);
  const bool readable = legacy.ok();
  const std::vector<ServerProfile> old_profiles =
      readable ? std::move(legacy).value() : std::vector<ServerProfile>();

  std::vector<StoredProfile> profiles;
  profiles.reserve(old_profiles.size());
  for (const auto& profile : old_profiles) profiles.push_back(legacy_to_stored_profile(profile));

  LK_CHECK(save_profiles(app, profiles));

  delete_legacy_secrets(old_profiles);
  const auto kept_aside = dir / kInvalidLegacyFile;
  // Failures here are ignored: servers.enc exists, so this file is never read again.
  if (readable) {
    (void)std::remove(legacy_path.c_str());
  } else {
    (void)std::rename(legacy_path.c_str(), kept_aside.c_str());
  }
  return profiles;
}

}  // namespace lk::store
