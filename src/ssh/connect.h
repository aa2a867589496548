// Opening an authenticated SSH session from the connection parameters the
// front end sent: resolve, TCP (15 s for all addresses together), handshake
// (30000 ms session time-out from before it), host key against the user's
// known hosts, then one of the three ways of logging in. The first failure is
// the answer, as one error text, and everything opened so far is released.
#pragma once

#include <string>
#include <string_view>

#include "app/result.h"
#include "ssh/session.h"
#include "store/records/records.h"

namespace lk::ssh {

// The session time-out connect sets before the handshake.
inline constexpr long kConnectTimeoutMs = 30000;

// What to do with a host key that no known-hosts file records for the host.
enum class UnknownHostKey {
  record,  // append it to ~/.ssh/known_hosts (the user's own Connect only)
  refuse,  // fail, telling the user to connect first (everything else)
};

// An authenticated session in blocking mode with a 30000 ms time-out.
Result<Session> connect(const ConnectionParams& params,
                        UnknownHostKey unknown = UnknownHostKey::refuse);

// A leading "~/" becomes $HOME and a slash; anything else is unchanged.
std::string expand_home(std::string_view path);

}  // namespace lk::ssh
