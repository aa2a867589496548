/*
 * Registers the store's front-end commands: listing, loading, saving and deleting profiles, one
 * generic key/value settings pair, and reading the SSH config. Each command's outer lambda reads
 * its arguments and returns a Body. The store work happens inside that Body lambda, which captures
 * the arguments by move and the app by reference. Profile changes load the whole list, change it
 * in memory and write the whole list back. The settings commands refuse the reserved AI key before
 * they load anything.
 */
#include "store/commands.h"

#include <algorithm>
#include <chrono>

#include "json/record.h"
#include "store/profile_store.h"
#include "store/settings.h"
#include "store/ssh_config.h"

namespace lk {

namespace {

using store::load_profiles;
using store::save_profiles;
using store::to_public_profile;

// The AI provider key lives in this entry; the front end reaches it only
// through the AI settings commands, never through the generic ones.
constexpr std::string_view kAiSettingsKey = "ai-settings";

// The comparison is exact and case-sensitive: "AI-settings" is not refused.
Status refuse_reserved_key(std::string_view key) {
  if (key == kAiSettingsKey) {
    return fail("the setting \"ai-settings\" is reserved for the AI settings commands");
  }
  return {};
}

// "srv-" and the nanoseconds since 1970 (0 for a clock set before then).
std::string new_profile_id() {
  // Example: 1.5 s after the epoch gives "srv-1500000000".
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A negative count, for a clock set before 1970, becomes 0.
  return "srv-" + std::to_string(nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 0);
}

// StoredProfile is filled positionally, so these arguments must stay in the order of its fields;
// `params` is taken by value so each field can be moved out.
StoredProfile stored_profile(std::string id, std::string name, ConnectionParams params) {
  return StoredProfile{std::move(id),
                       std::move(name),
                       std::move(params.host),
                       params.port,
                       std::move(params.username),
                       params.authMethod,
                       std::move(params.keyPath),
                       std::move(params.keyText),
                       std::move(params.keyPassphrase),
                       std::move(params.password),
                       std::move(params.sudoPassword)};
}

// Wraps json::write's output so a command can answer with JSON text.
template <class T>
JsonText as_json(const T& value) {
  return JsonText{json::write(value)};
}

void register_profile_commands(CommandTable& table) {
  table.add(sync_command("list_profiles", [](AppHandle& app, const Args&) -> Result<Body> {
    return Body([&app]() -> Answer {
      const auto profiles = LK_TRY(load_profiles(app));
      std::vector<ServerProfile> listed;
      listed.reserve(profiles.size());
      // Each stored profile goes through to_public_profile, so the list answer uses the public
      // form rather than the stored records.
      for (const auto& profile : profiles) listed.push_back(to_public_profile(profile));
      return as_json(listed);
    });
  }));

  table.add(sync_command("load_profile", [](AppHandle& app, const Args& args) -> Result<Body> {
    std::string id = LK_TRY(args.string("id"));
    return Body([&app, id = std::move(id)]() -> Answer {
      const auto profiles = LK_TRY(load_profiles(app));
      const auto found = std::find_if(profiles.begin(), profiles.end(),
                                      [&](const StoredProfile& p) { return p.id == id; });
      if (found == profiles.end()) return fail("profile " + id + " not found");
      // Unlike list_profiles, this answers the connection parameters of the stored profile.
      return as_json(connection_params_of(*found));
    });
  }));

  table.add(sync_command("save_profile", [](AppHandle& app, const Args& args) -> Result<Body> {
    std::string name = LK_TRY(args.string("name"));
    std::optional<std::string> id = LK_TRY(args.optional_string("id"));
    ConnectionParams params = LK_TRY(read_params_arg(args));
    return Body([&app, name = std::move(name), id = std::move(id),
                 params = std::move(params)]() mutable -> Answer {
      // A missing or empty id gets a new one. Any other id replaces the profile with that id, or
      // is added under that id if none matches.
      std::string chosen = id && !id->empty() ? std::move(*id) : new_profile_id();
      StoredProfile profile = stored_profile(std::move(chosen), std::move(name), std::move(params));
      auto profiles = LK_TRY(load_profiles(app));
      const auto same = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const StoredProfile& p) { return p.id == profile.id; });
      // With duplicate ids only the first match is replaced.
      if (same != profiles.end()) {
        *same = profile;
      } else {
        profiles.push_back(profile);
      }
      LK_CHECK(save_profiles(app, profiles));
      return as_json(to_public_profile(profile));
    });
  }));

  table.add(sync_command("delete_profile", [](AppHandle& app, const Args& args) -> Result<Body> {
    std::string id = LK_TRY(args.string("id"));
    return Body([&app, id = std::move(id)]() -> Answer {
      auto profiles = LK_TRY(load_profiles(app));
      // Every profile with the id is removed, duplicates included.
      std::erase_if(profiles, [&](const StoredProfile& p) { return p.id == id; });
      // Written back even when nothing matched, as every change is.
      LK_CHECK(save_profiles(app, profiles));
      return json_null();
    });
  }));
}

void register_settings_commands(CommandTable& table) {
  table.add(sync_command("save_setting", [](AppHandle& app, const Args& args) -> Result<Body> {
    std::string key = LK_TRY(args.string("key"));
    std::string value = LK_TRY(args.string("value"));
    return Body([&app, key = std::move(key), value = std::move(value)]() mutable -> Answer {
      // Checked inside the Body before the load, so nothing is read or written for the reserved
      // key.
      LK_CHECK(refuse_reserved_key(key));
      auto settings = LK_TRY(store::load_settings(app));
      // Overwrites an existing value or adds the key.
      settings[std::move(key)] = std::move(value);
      LK_CHECK(store::write_settings(app, settings));
      return json_null();
    });
  }));

  table.add(sync_command("load_setting", [](AppHandle& app, const Args& args) -> Result<Body> {
    std::string key = LK_TRY(args.string("key"));
    return Body([&app, key = std::move(key)]() -> Answer {
      LK_CHECK(refuse_reserved_key(key));
      const auto settings = LK_TRY(store::load_settings(app));
      const auto found = settings.find(key);
      // An absent key answers JSON null rather than an error.
      if (found == settings.end()) return json_null();
      return as_json(found->second);
    });
  }));
}

}  // namespace

void register_store_commands(CommandTable& table) {
  register_profile_commands(table);
  register_settings_commands(table);
  // read_ssh_config uses neither the app nor any argument.
  table.add(sync_command("read_ssh_config", [](AppHandle&, const Args&) -> Result<Body> {
    return Body([]() -> Answer { return as_json(LK_TRY(store::read_ssh_config())); });
  }));
}

}  // namespace lk
