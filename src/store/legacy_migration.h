// The one-time move of the older store into servers.enc: the plain profile
// list servers.json and one credential entry per profile and secret (user
// "{id}:{field}"). The old data is deleted only after servers.enc is written,
// so a failed save leaves everything in place for the next attempt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/result.h"
#include "store/records/records.h"

namespace lk::store {

// The migrated list (empty when there is no servers.json), or an error text.
// Called by load_profiles when servers.enc does not exist.
Result<std::vector<StoredProfile>> migrate_legacy_profiles(AppHandle& app);

// The old entry's text; every failure (missing, locked, unreadable) is absent.
std::optional<std::string> read_legacy_secret(std::string_view id, std::string_view field);

// The profile with its four secrets read from the old entries.
StoredProfile legacy_to_stored_profile(const ServerProfile& profile);

}  // namespace lk::store
