/*
 * Keeps the AI configuration as one JSON text under a single key of the settings map. Each call
 * loads the whole map and reads or replaces that entry; a save writes the whole map back. The
 * key-keeping save, the key clear and the view all go through load_ai_settings, so a corrupt entry
 * makes each of them fail.
 */
#include "ai/settings.h"

#include "store/settings.h"

namespace lk::ai {
namespace {

constexpr const char* kSettingsKey = "ai-settings";

}  // namespace

Result<std::optional<AiSettings>> load_ai_settings(AppHandle& app) {
  auto map = LK_TRY(store::load_settings(app));
  auto entry = map.find(kSettingsKey);
  // No entry means nothing is stored, which is not a failure.
  if (entry == map.end()) return std::optional<AiSettings>{};
  auto settings = json::from_text<AiSettings>(entry->second);
  // An entry that is present but unreadable is an error, not "nothing stored".
  if (!settings) return fail("stored AI settings are corrupt: " + settings.error());
  return std::optional<AiSettings>{std::move(settings).value()};
}

Status save_ai_settings(AppHandle& app, const AiSettings& settings) {
  auto map = LK_TRY(store::load_settings(app));
  map[kSettingsKey] = json::write(settings);
  return store::write_settings(app, map);
}

Status save_keeping_key(AppHandle& app, AiSettings incoming) {
  // A key of blanks is still a key; only the empty text asks to keep one.
  if (incoming.api_key.empty()) {
    auto stored = LK_TRY(load_ai_settings(app));
    // With a different provider, the empty key is what gets stored.
    if (stored && stored->provider == incoming.provider) incoming.api_key = stored->api_key;
  }
  return save_ai_settings(app, incoming);
}

Status clear_ai_key(AppHandle& app) {
  auto stored = LK_TRY(load_ai_settings(app));
  if (!stored) return {};
  stored->api_key.clear();
  return save_ai_settings(app, *stored);
}

Result<std::optional<AiSettingsView>> ai_settings_view(AppHandle& app) {
  auto stored = LK_TRY(load_ai_settings(app));
  if (!stored) return std::optional<AiSettingsView>{};
  return std::optional<AiSettingsView>{
      AiSettingsView{stored->provider, stored->base_url, stored->model, !stored->api_key.empty()}};
}

}  // namespace lk::ai
