// Test access to the throw-away Secret Service that scripts/with-keyring.sh
// starts: locking and unlocking its login collection, counting and planting
// entries behind the back of the code under test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lk::test::keyring {

// True inside scripts/with-keyring.sh (never the user's own keyring).
bool under_test_keyring();
// True inside `scripts/with-keyring.sh --no-service`.
bool without_secret_service();

void lock_default_collection();
// Restarts the daemon unlocked (there is no prompter to unlock it otherwise)
// and drops libsecret's cached connection to the old one.
void unlock_default_collection();

// Entries stored under (service, user) in our schema, locked ones included;
// never unlocks anything.
int count_entries(std::string_view service, std::string_view user);
// Stores raw bytes as the secret, e.g. a text that is not UTF-8.
void plant_bytes(std::string_view service, std::string_view user, std::string_view bytes);
// Adds another entry with the same attributes instead of replacing one.
void plant_duplicate(std::string_view service, std::string_view user, std::string_view text);
// The label of the single entry, or nullopt when there is none.
std::optional<std::string> label_of(std::string_view service, std::string_view user);
// The raw secret of the single entry, or nullopt when there is none.
std::optional<std::string> raw_secret(std::string_view service, std::string_view user);

}  // namespace lk::test::keyring
