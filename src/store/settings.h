// The settings map: every text the application remembers besides the server
// profiles, kept as one JSON object of strings inside settings.enc.
#pragma once

#include <filesystem>
#include <string>

#include "app/app_handle.h"
#include "app/result.h"
#include "json/record.h"

namespace lk::store {

// Key → value; the order of entries carries no meaning. Its JSON form is an
// object of strings in which a repeated key's later value wins.
using SettingsMap = json::StringMap;

// The map stored in settings.enc; the empty map when there is no such file.
// Safe from any thread: it only reads, and writers replace the file whole.
Result<SettingsMap> load_settings(AppHandle& app);

// settings.enc in the application data directory (resolved and created anew).
Result<std::filesystem::path> settings_path(AppHandle& app);

// Replaces settings.enc with `map`. Callers read the map first with
// load_settings, change it, and write it back (one writer at a time: the
// synchronous commands).
Status write_settings(AppHandle& app, const SettingsMap& map);

}  // namespace lk::store
