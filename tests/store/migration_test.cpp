/*
 * Drives the profile commands through the harness to check the one-time move from servers.json
 * into servers.enc. In the old layout each secret sits in its own credential entry named
 * "<id>:<field>". The first profile command performs the move: it folds each profile's secrets
 * into its encrypted record. The old entries and the old file go only after the save succeeds. A
 * list that cannot be parsed is set aside. A file that is not UTF-8 stops every profile command.
 */
#include <gtest/gtest.h>

#include "platform/secrets/secret_store.h"
#include "store/keyring_test_util.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
namespace keyring = lk::test::keyring;
using lk::test::kService;

// The old list holds no secrets; password, sudoPassword and keyText come only from the entries
// planted in SetUp.
constexpr const char* kLegacyList =
    R"([{"id":"srv-1","name":"web","host":"10.0.0.5","port":22,"username":"root",)"
    R"("authMethod":"password","keyPath":null},)"
    R"({"id":"srv-2","name":"db","host":"db.local","port":2200,"username":"pg",)"
    R"("authMethod":"keyText","keyPath":"~/.ssh/db"}])";

class Migration : public lk::test::KeyringTest {
 protected:
  // Plants three old-style entries. srv-2 has no password entry, so its migrated record shows null
  // for password and sudoPassword.
  void SetUp() override {
    KeyringTest::SetUp();
    // When the base skips the test, SetUp returns at once so nothing is written into a store that
    // is not there.
    if (IsSkipped()) return;
    ASSERT_TRUE(lk::platform::write_secret(kService, "srv-1:password", "web-pw"));
    ASSERT_TRUE(lk::platform::write_secret(kService, "srv-1:sudoPassword", "web-sudo"));
    ASSERT_TRUE(lk::platform::write_secret(kService, "srv-2:keyText", "-----KEY-----"));
  }
  fs::path legacy() const { return dir_.path() / "servers.json"; }
  // Adds up the three planted entries: 3 before the move, 0 once it has deleted them.
  int old_entries() {
    return keyring::count_entries(kService, "srv-1:password") +
           keyring::count_entries(kService, "srv-1:sudoPassword") +
           keyring::count_entries(kService, "srv-2:keyText");
  }

  lk::test::TempDir dir_;
  lk::test::Harness harness_{dir_.path()};
};

constexpr const char* kMigratedWeb =
    R"({"host":"10.0.0.5","port":22,"username":"root","authMethod":"password","keyPath":null,)"
    R"("keyText":null,"keyPassphrase":null,"password":"web-pw","sudoPassword":"web-sudo"})";
constexpr const char* kMigratedDb =
    R"({"host":"db.local","port":2200,"username":"pg","authMethod":"keyText",)"
    R"("keyPath":"~/.ssh/db","keyText":"-----KEY-----","keyPassphrase":null,"password":null,)"
    R"("sudoPassword":null})";

// With neither file present, listing returns an empty array without reading or writing the locked
// store, and creates no file.
TEST_F(Migration, NothingToMigrateTouchesNoCredential) {
  keyring::lock_default_collection();  // reading or writing any entry would fail now
  auto listed = harness_.call("list_profiles");
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value, "[]");
  EXPECT_TRUE(lk::test::names_in(dir_.path()).empty());
}

TEST_F(Migration, MovesProfilesWithTheirSecretsOnce) {
  lk::test::write_bytes(legacy(), kLegacyList);
  auto listed = harness_.call("list_profiles");
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value,
            R"([{"id":"srv-1","name":"web","host":"10.0.0.5","port":22,"username":"root",)"
            R"("authMethod":"password","keyPath":null},)"
            R"({"id":"srv-2","name":"db","host":"db.local","port":2200,"username":"pg",)"
            R"("authMethod":"keyText","keyPath":"~/.ssh/db"}])");
  EXPECT_EQ(harness_.call("load_profile", R"({"id":"srv-1"})").value, kMigratedWeb);
  EXPECT_EQ(harness_.call("load_profile", R"({"id":"srv-2"})").value, kMigratedDb);
  EXPECT_EQ(old_entries(), 0);
  // After the move servers.json is deleted, leaving only the encrypted file.
  EXPECT_EQ(lk::test::names_in(dir_.path()), std::vector<std::string>{"servers.enc"});

  // Once servers.enc exists the old file is never read again.
  lk::test::write_bytes(legacy(), "[]");
  EXPECT_EQ(harness_.call("list_profiles").value, listed.value);
}

// With the store locked the save fails with a keychain write error, and everything stays as it
// was: the old file, all three entries, and no servers.enc. After unlocking, a different command,
// load_profile, retries and completes the move.
TEST_F(Migration, RefusedSaveKeepsEverythingAndTheNextCommandRetries) {
  lk::test::write_bytes(legacy(), kLegacyList);
  keyring::lock_default_collection();
  auto refused = harness_.call("list_profiles");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.rfind("keychain write failed: ", 0), 0u) << refused.value;
  EXPECT_EQ(lk::test::file_bytes(legacy()), kLegacyList);
  EXPECT_EQ(old_entries(), 3);
  EXPECT_EQ(lk::test::names_in(dir_.path()), std::vector<std::string>{"servers.json"});

  keyring::unlock_default_collection();
  auto retried = harness_.call("load_profile", R"({"id":"srv-1"})");
  ASSERT_TRUE(retried.ok) << retried.value;
  EXPECT_EQ(retried.value, kMigratedWeb);
  EXPECT_EQ(old_entries(), 0);
}

// A list whose entries lack required fields is renamed byte for byte to servers.json.invalid, and
// an empty encrypted list takes its place, so listing returns "[]".
TEST_F(Migration, ListThatDoesNotReadIsKeptAside) {
  const std::string invalid = R"([{"id":"srv-1","name":"web"}])";  // no host, no port…
  lk::test::write_bytes(legacy(), invalid);
  auto listed = harness_.call("list_profiles");
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value, "[]");
  EXPECT_EQ(lk::test::names_in(dir_.path()),
            (std::vector<std::string>{"servers.enc", "servers.json.invalid"}));
  EXPECT_EQ(lk::test::file_bytes(dir_.path() / "servers.json.invalid"), invalid);
  EXPECT_EQ(old_entries(), 3) << "no profile was read, so no entry of one is deleted";
}

// Each of the four commands returns the UTF-8 error, and nothing is renamed, written or deleted.
// The bad file therefore keeps blocking every command until it is replaced.
TEST_F(Migration, FileThatIsNotUtf8BlocksEveryProfileCommand) {
  lk::test::write_bytes(legacy(), "[\xFF\xFE]");
  const std::pair<const char*, const char*> calls[] = {
      {"list_profiles", "{}"},
      {"load_profile", R"({"id":"srv-1"})"},
      {"save_profile", R"({"name":"n","params":{"host":"h","username":"u"}})"},
      {"delete_profile", R"({"id":"srv-1"})"},
  };
  for (const auto& [name, args] : calls) {
    auto reply = harness_.call(name, args);
    ASSERT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.value, "stream did not contain valid UTF-8") << name;
  }
  EXPECT_EQ(lk::test::names_in(dir_.path()), std::vector<std::string>{"servers.json"});
  EXPECT_EQ(old_entries(), 3);
}

}  // namespace
