// The four records that describe a server: how to reach it (ConnectionParams), how to log in
// (AuthMethod), and a saved server without (ServerProfile) and with (StoredProfile) its secrets.
// Their JSON forms are declared once below; read and write them with lk::json.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/args.h"
#include "app/result.h"
#include "json/record.h"

namespace lk {

enum class AuthMethod { keyFile, password, keyText };

struct ConnectionParams {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  AuthMethod authMethod = AuthMethod::keyFile;
  std::optional<std::string> keyPath;
  // The secrets.
  std::optional<std::string> keyText;
  std::optional<std::string> keyPassphrase;
  std::optional<std::string> password;
  std::optional<std::string> sudoPassword;

  bool operator==(const ConnectionParams&) const = default;
};

// A saved server as lists show it: never any secret.
struct ServerProfile {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  AuthMethod authMethod = AuthMethod::keyFile;
  std::optional<std::string> keyPath;

  bool operator==(const ServerProfile&) const = default;
};

// A saved server as the encrypted profile list holds it: id, name, then the connection fields.
struct StoredProfile {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  AuthMethod authMethod = AuthMethod::keyFile;
  std::optional<std::string> keyPath;
  std::optional<std::string> keyText;
  std::optional<std::string> keyPassphrase;
  std::optional<std::string> password;
  std::optional<std::string> sudoPassword;

  bool operator==(const StoredProfile&) const = default;
};

// The connection part of a profile (its id and name dropped).
ConnectionParams connection_params_of(const StoredProfile& profile);
// The listed part of a profile (its secrets dropped).
ServerProfile server_profile_of(const StoredProfile& profile);

// Writers: compact JSON, every field in order, an absent optional text as null.
std::string connection_params_to_json(const ConnectionParams& params);
std::string server_profile_to_json(const ServerProfile& profile);
std::string stored_profile_to_json(const StoredProfile& profile);
std::string auth_method_to_json(AuthMethod method);

// The argument variant (an already parsed value).
Result<ConnectionParams> connection_params_from_json(const nlohmann::json& value);

// The argument "params" of a command, read as ConnectionParams; a failure is already the
// command's argument error ("invalid args `params` for command `{}`: {}").
Result<ConnectionParams> read_params_arg(const Args& args);

// The file variant: one record, and the two profile lists (the plaintext of servers.enc and the
// older plain servers.json). Messages end with " at line {} column {}".
Result<ServerProfile> server_profile_from_json(std::string_view text);
Result<StoredProfile> stored_profile_from_json(std::string_view text);
Result<std::vector<StoredProfile>> stored_profiles_from_json(std::string_view text);
Result<std::vector<ServerProfile>> server_profiles_from_json(std::string_view text);

// A login method by its name; `unit` is the value that came with the name in the one-key
// object form ({"password":null}), or null for the plain string form.
Result<AuthMethod> auth_method_from_json(std::string_view name,
                                         const nlohmann::json* unit = nullptr);

}  // namespace lk

template <>
struct lk::json::Enum<lk::AuthMethod> {
  static constexpr std::string_view name = "AuthMethod";
  static constexpr std::array<std::pair<AuthMethod, std::string_view>, 3> values{{
      {AuthMethod::keyFile, "keyFile"},
      {AuthMethod::password, "password"},
      {AuthMethod::keyText, "keyText"},
  }};
};

template <>
struct lk::json::Record<lk::ConnectionParams> {
  static constexpr std::string_view name = "ConnectionParams";
  static auto fields() {
    using R = ConnectionParams;
    return std::tuple{
        required("host", &R::host),
        defaulted("port", &R::port, std::uint16_t{22}),
        required("username", &R::username),
        defaulted("authMethod", &R::authMethod, AuthMethod::keyFile),
        optional("keyPath", &R::keyPath),
        optional("keyText", &R::keyText),
        optional("keyPassphrase", &R::keyPassphrase),
        optional("password", &R::password),
        optional("sudoPassword", &R::sudoPassword),
    };
  }
};

// The profiles have no default port and no default login method.
template <>
struct lk::json::Record<lk::ServerProfile> {
  static constexpr std::string_view name = "ServerProfile";
  static auto fields() {
    using R = ServerProfile;
    return std::tuple{
        required("id", &R::id),
        required("name", &R::name),
        required("host", &R::host),
        required("port", &R::port),
        required("username", &R::username),
        required("authMethod", &R::authMethod),
        optional("keyPath", &R::keyPath),
    };
  }
};

template <>
struct lk::json::Record<lk::StoredProfile> {
  static constexpr std::string_view name = "StoredProfile";
  static auto fields() {
    using R = StoredProfile;
    return std::tuple{
        required("id", &R::id),
        required("name", &R::name),
        required("host", &R::host),
        required("port", &R::port),
        required("username", &R::username),
        required("authMethod", &R::authMethod),
        optional("keyPath", &R::keyPath),
        optional("keyText", &R::keyText),
        optional("keyPassphrase", &R::keyPassphrase),
        optional("password", &R::password),
        optional("sudoPassword", &R::sudoPassword),
    };
  }
};
