#include <gtest/gtest.h>

#include <string>

#include "platform/secrets/secret_store.h"
#include "platform/secrets_keyring.h"

namespace {

using lk::platform::delete_secret;
using lk::platform::read_secret;
using lk::platform::write_secret;
namespace keyring = lk::test::keyring;

// The service attribute that most tests store under; only KeepsEachEntryApartAndItsTextExact also
// uses a second service.
constexpr const char* kService = "com.quindlewood.tarnhollow";
// Shared start of every inaccessible-storage error; the detail after it varies, so the tests
// compare only this prefix.
constexpr const char* kNoAccess = "Couldn't access platform secure storage: ";

// rfind with start position 0 can only match at index 0, so a 0 result means text begins with
// prefix: "abc" with "ab" gives 0, "xab" gives npos.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body as well.
    if (keyring::without_secret_service()) GTEST_SKIP() << "needs a Secret Service";
  }
};

TEST_F(CredentialStore, MissingWriteReadReplaceDelete) {
  // A missing entry is a success holding an empty optional, not an error.
  auto missing = read_secret(kService, "master-key");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(write_secret(kService, "master-key", "first"));
  auto first = read_secret(kService, "master-key");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "first");

  ASSERT_TRUE(write_secret(kService, "master-key", "second"));
  auto second = read_secret(kService, "master-key");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "second");
  // Replacing must overwrite the one entry rather than add a second one next to it.
  EXPECT_EQ(keyring::count_entries(kService, "master-key"), 1);

  ASSERT_TRUE(delete_secret(kService, "master-key"));
  auto gone = read_secret(kService, "master-key");
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(*gone);
  // A second delete has nothing left to remove, so it fails with the not-found text instead of
  // succeeding.
  auto again = delete_secret(kService, "master-key");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No matching entry found in secure storage");
}

// Entries already on a machine are found through this mapping: our schema,
// the attributes service and user, the label "{user}.{service}".
TEST_F(CredentialStore, StoresUnderTheFixedMapping) {
  // The helpers read the store directly, so this checks the stored shape rather than just a round
  // trip through read_secret.
  ASSERT_TRUE(write_secret(kService, "srv-1:password", "pw"));
  EXPECT_EQ(keyring::count_entries(kService, "srv-1:password"), 1);
  EXPECT_EQ(keyring::label_of(kService, "srv-1:password"),
            "srv-1:password." + std::string(kService));
  EXPECT_EQ(keyring::raw_secret(kService, "srv-1:password"), "pw");
}

// Covers an empty text, quotes, backslash, tab and non-ASCII UTF-8, a 4096-byte text, and the user
// "a" under two services, which must stay two entries.
TEST_F(CredentialStore, KeepsEachEntryApartAndItsTextExact) {
  const struct {
    const char* service;
    const char* user;
    std::string text;
  } entries[] = {
      {kService, "a", ""},
      {kService, "b", "ключ ✓ \"quoted\" \\ tab\t"},
      {"other.service", "a", std::string(4096, 'x')},
  };
  // All writes come before any read, so a key collision would show up as a later write overwriting
  // an earlier entry.
  for (const auto& entry : entries)
    ASSERT_TRUE(write_secret(entry.service, entry.user, entry.text));
  for (const auto& entry : entries) {
    auto read = read_secret(entry.service, entry.user);
    ASSERT_TRUE(read) << read.error();
    // The outer check covers access and this one covers presence; the stream shows which entry was
    // missing.
    ASSERT_TRUE(*read) << entry.service << " " << entry.user;
    EXPECT_EQ(**read, entry.text);
  }
}

TEST_F(CredentialStore, SecretThatIsNotUtf8) {
  // The literal is split so the hex escape ends at FE; written together, the A would be read as a
  // third hex digit of that escape.
  keyring::plant_bytes(kService, "master-key",
                       "\xFF\xFE"
                       "A");
  auto read = read_secret(kService, "master-key");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Data is not UTF-8 encoded");
}

TEST_F(CredentialStore, SeveralMatchingEntries) {
  // Two entries with identical attributes make the match ambiguous, and the error reports their
  // count.
  keyring::plant_duplicate(kService, "master-key", "one");
  keyring::plant_duplicate(kService, "master-key", "two");
  auto read = read_secret(kService, "master-key");
  ASSERT_FALSE(read);
  EXPECT_TRUE(starts_with(read.error(), "Entry is matched by 2 credentials: ")) << read.error();
}

TEST_F(CredentialStore, LockedCollectionIsInaccessibleNotMissing) {
  ASSERT_TRUE(write_secret(kService, "master-key", "kept"));
  // After locking, the entry still exists but can't be read; the answer must be an error, never
  // "missing".
  keyring::lock_default_collection();

  auto read = read_secret(kService, "master-key");
  ASSERT_FALSE(read) << "a locked entry must not read as missing";
  EXPECT_TRUE(starts_with(read.error(), kNoAccess)) << read.error();

  // Writing into the locked collection fails too; the check at the end confirms it left no entry
  // behind.
  auto write = write_secret(kService, "another", "text");
  ASSERT_FALSE(write);
  EXPECT_TRUE(starts_with(write.error(), kNoAccess)) << write.error();

  // Restarts the daemon unlocked, so the entry written before locking must still read back.
  keyring::unlock_default_collection();
  auto after = read_secret(kService, "master-key");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, "kept");
  EXPECT_EQ(keyring::count_entries(kService, "another"), 0);
}

TEST(NoSecretService, EveryCallIsInaccessible) {
  // The inverse of the fixture's skip: this test runs only when no Secret Service exists.
  if (!keyring::without_secret_service()) GTEST_SKIP() << "runs under with-keyring.sh --no-service";
  auto read = read_secret(kService, "master-key");
  ASSERT_FALSE(read);
  EXPECT_TRUE(starts_with(read.error(), kNoAccess)) << read.error();
  auto write = write_secret(kService, "master-key", "x");
  ASSERT_FALSE(write);
  EXPECT_TRUE(starts_with(write.error(), kNoAccess)) << write.error();
  auto removed = delete_secret(kService, "master-key");
  ASSERT_FALSE(removed);
  EXPECT_TRUE(starts_with(removed.error(), kNoAccess)) << removed.error();
}

}  // namespace
