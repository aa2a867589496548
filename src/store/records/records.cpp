#include "store/records/records.h"

namespace lk {

ConnectionParams connection_params_of(const StoredProfile& profile) {
  return ConnectionParams{profile.host,          profile.port,     profile.username,
                          profile.authMethod,    profile.keyPath,  profile.keyText,
                          profile.keyPassphrase, profile.password, profile.sudoPassword};
}

ServerProfile server_profile_of(const StoredProfile& profile) {
  return ServerProfile{profile.id,       profile.name,       profile.host,   profile.port,
                       profile.username, profile.authMethod, profile.keyPath};
}

Result<ConnectionParams> read_params_arg(const Args& args) {
  return args.record<ConnectionParams>("params");
}

Result<std::vector<StoredProfile>> stored_profiles_from_json(std::string_view text) {
  return json::from_text<std::vector<StoredProfile>>(text);
}

Result<std::vector<ServerProfile>> server_profiles_from_json(std::string_view text) {
  return json::from_text<std::vector<ServerProfile>>(text);
}

}  // namespace lk
