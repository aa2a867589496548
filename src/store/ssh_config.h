// Hosts from the user's OpenSSH client configuration ($HOME/.ssh/config), to
// fill the connection form. Only Host, HostName, User, Port and IdentityFile
// are read: no Include, no Match, no wildcard blocks applied to others, no
// merging of repeated blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/result.h"
#include "json/record.h"

namespace lk::store {

struct SshConfigHost {
  std::string host;  // the first alias of the Host line without "*" or "?"
  std::optional<std::string> hostName;
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;
  std::optional<std::string> identityFile;  // as written; "~/" is not expanded

  bool operator==(const SshConfigHost&) const = default;
};

// One entry per Host block that names a concrete host, in file order. Lines it
// does not understand are skipped; it never fails.
std::vector<SshConfigHost> parse_ssh_config(std::string_view text);

// The hosts of $HOME/.ssh/config: "HOME not set" without a usable HOME, the
// empty list when the file is not there, its I/O text when it cannot be read
// or is not UTF-8.
Result<std::vector<SshConfigHost>> read_ssh_config();

}  // namespace lk::store

template <>
struct lk::json::Record<lk::store::SshConfigHost> {
  static constexpr std::string_view name = "SshConfigHost";
  static auto fields() {
    using R = lk::store::SshConfigHost;
    return std::tuple{
        required("host", &R::host),
        optional("hostName", &R::hostName),
        optional("user", &R::user),
        optional("port", &R::port),
        optional("identityFile", &R::identityFile),
    };
  }
};
