// The operating system's credential store: one secret text per entry,
// addressed by service and user. On Linux this is the Secret Service
// (libsecret), with a mapping that is stored data and must not change:
// one schema with the attributes "service" and "user", the label
// "{user}.{service}", the default collection, UTF-8 text.
//
// Calls are serialised by one process-wide lock, so any thread may use them.
// They block while the desktop shows an unlock prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lk::platform {

// The entry's text; nullopt when no such entry exists; otherwise an error with
// the store's description ("Couldn't access platform secure storage: {}",
// "Entry is matched by {} credentials: {}", "Data is not UTF-8 encoded", …).
Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view user);

// Creates the entry or replaces its text; an error with the store's description.
Status write_secret(std::string_view service, std::string_view user, std::string_view text);

// Removes the entry; a missing entry answers "No matching entry found in
// secure storage".
Status delete_secret(std::string_view service, std::string_view user);

}  // namespace lk::platform
