/*
 * Converts between the profile records and reads and writes their JSON forms, each function
 * passing to lk::json with the field tables from records.h.
 */
#include "store/records/records.h"

namespace lk {

// Keeps every connection field and the four secrets and drops only id and name; the brace order
// must follow the member order of ConnectionParams.
ConnectionParams connection_params_of(const StoredProfile& profile) {
  return ConnectionParams{profile.host,          profile.port,     profile.username,
                          profile.authMethod,    profile.keyPath,  profile.keyText,
                          profile.keyPassphrase, profile.password, profile.sudoPassword};
}

// Copies the first seven members; keyText, keyPassphrase, password and sudoPassword are left out.
ServerProfile server_profile_of(const StoredProfile& profile) {
  return ServerProfile{profile.id,       profile.name,       profile.host,   profile.port,
                       profile.username, profile.authMethod, profile.keyPath};
}

std::string connection_params_to_json(const ConnectionParams& params) {
  return json::write(params);
}

std::string server_profile_to_json(const ServerProfile& profile) { return json::write(profile); }

std::string stored_profile_to_json(const StoredProfile& profile) { return json::write(profile); }

std::string auth_method_to_json(AuthMethod method) { return json::write(method); }

Result<ConnectionParams> connection_params_from_json(const nlohmann::json& value) {
  return json::from_value<ConnectionParams>(value);
}

Result<ConnectionParams> read_params_arg(const Args& args) {
  return args.record<ConnectionParams>("params");
}

Result<ServerProfile> server_profile_from_json(std::string_view text) {
  return json::from_text<ServerProfile>(text);
}

Result<StoredProfile> stored_profile_from_json(std::string_view text) {
  return json::from_text<StoredProfile>(text);
}

Result<std::vector<StoredProfile>> stored_profiles_from_json(std::string_view text) {
  return json::from_text<std::vector<StoredProfile>>(text);
}

Result<std::vector<ServerProfile>> server_profiles_from_json(std::string_view text) {
  return json::from_text<std::vector<ServerProfile>>(text);
}

// Rebuilds the JSON the name came from so that both forms go through the one Enum table: name
// "password" with no unit parses the string "password", and with a null unit it parses
// {"password":null}.
Result<AuthMethod> auth_method_from_json(std::string_view name, const nlohmann::json* unit) {
  nlohmann::json value(name);
  if (unit != nullptr) value = nlohmann::json::object({{std::string(name), *unit}});
  return json::from_value<AuthMethod>(value);
}

}  // namespace lk
