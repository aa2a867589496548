/*
 * Keeps the settings map as JSON sealed in settings.enc, read whole and written whole.
 */
#include "store/settings.h"

#include "store/encrypted_file.h"

namespace lk::store {

namespace {

constexpr const char* kSettingsFile = "settings.enc";

}  // namespace

Result<std::filesystem::path> settings_path(AppHandle& app) {
  // The data directory is looked up on every call, so no path is cached between commands.
  return LK_TRY(app_data_dir(app)) / kSettingsFile;
}

Result<SettingsMap> load_settings(AppHandle& app) {
  const auto path = LK_TRY(settings_path(app));
  auto plaintext = LK_TRY(decrypt_file(path));
  // No plaintext means there is no file yet, which reads as an empty map rather than an error.
  if (!plaintext) return SettingsMap();
  auto map = json::from_text<SettingsMap>(*plaintext);
  if (!map) return fail("decrypted settings are corrupt: " + map.error());
  return std::move(map).value();
}

Status write_settings(AppHandle& app, const SettingsMap& map) {
  const std::string text = json::write(map);
  const auto path = LK_TRY(settings_path(app));
  return encrypt_to_file(path, text);
}

}  // namespace lk::store
