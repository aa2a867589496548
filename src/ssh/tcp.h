// The TCP part of connect: the address text resolved (or taken literally),
// then a connection with TCP_NODELAY, every address in turn within 15 s.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "app/result.h"
#include "ssh/session.h"

namespace lk::ssh {

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// "host:port", split at the last colon. An IPv4 address or a bracketed IPv6
// address is used as it is; anything else goes to the system resolver
// ("Could not resolve {}: {}", with "no address found" when it gives none).
Result<std::vector<Address>> resolve(const std::string& address_text);

// Tries each address in order until one connects, all within one 15 s
// budget; "TCP connection to {} failed: {}" with the last failure otherwise.
Result<Socket> connect_tcp(const std::string& address_text, const std::vector<Address>& addresses);

}  // namespace lk::ssh
