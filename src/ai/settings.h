// The one AI provider configuration, kept as the JSON text of `AiSettings`
// under "ai-settings" in the settings map (so inside settings.enc, encrypted,
// and nowhere else). Only this module reads or writes that entry.
#pragma once

#include <optional>

#include "ai/records.h"
#include "app/app_handle.h"
#include "app/result.h"

namespace lk::ai {

// Nothing when no configuration is stored.
Result<std::optional<AiSettings>> load_ai_settings(AppHandle& app);

// Stores `settings` in place of any earlier configuration.
Status save_ai_settings(AppHandle& app, const AiSettings& settings);

// Stores `incoming`, keeping the stored key when `incoming` has none (the
// empty text) and names the same provider; another provider drops it.
Status save_keeping_key(AppHandle& app, AiSettings incoming);

// Forgets the key and keeps the rest; nothing is written when nothing is
// stored.
Status clear_ai_key(AppHandle& app);

// What the settings dialog may see: everything but the key.
Result<std::optional<AiSettingsView>> ai_settings_view(AppHandle& app);

}  // namespace lk::ai
