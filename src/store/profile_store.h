// The saved servers: one list of StoredProfile, kept as JSON inside the sealed
// file servers.enc. Every command reads the whole list and writes it back
// whole; there is no state in memory between commands.
#pragma once

#include <vector>

#include "app/app_handle.h"
#include "app/result.h"
#include "store/records/records.h"

namespace lk::store {

// The list in servers.enc. When there is no servers.enc yet, the older plain
// servers.json is migrated first. A list that does not read answers
// "decrypted profile data is corrupt: {}".
Result<std::vector<StoredProfile>> load_profiles(AppHandle& app);

// Replaces servers.enc with `profiles`, in their order.
Status save_profiles(AppHandle& app, const std::vector<StoredProfile>& profiles);

// What the front end may see of a profile in lists: its secrets dropped.
inline ServerProfile to_public_profile(const StoredProfile& profile) {
  return server_profile_of(profile);
}

}  // namespace lk::store
