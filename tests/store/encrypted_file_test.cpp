/*
 * Exercises encrypt_to_file and decrypt_file against a throw-away keyring. A file is a 12-byte
 * nonce followed by the AES-GCM output, and the master key is stored as Base64 text under the
 * "master-key" entry. The first write creates that key. A missing file reads as nothing stored
 * without touching the key. A corrupt or unreadable key entry is reported and left in place. Error
 * texts are compared exactly, so their wording is part of what the store guarantees.
 */
#include "store/encrypted_file.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "platform/secrets/secret_store.h"
#include "store/keyring_test_util.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
namespace keyring = lk::test::keyring;
using lk::store::decrypt_file;
using lk::store::encrypt_to_file;
using lk::test::file_bytes;
using lk::test::kService;
using lk::test::write_bytes;

// This has the same 44-character shape as a generated key: 43 Base64 characters plus one "=" pad.
const std::string kZeroKeyText = std::string(43, 'A') + "=";  // 32 zero bytes

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// This one message covers every authentication failure, whether the bytes were damaged or the key
// is wrong, so the two cases look the same to a caller.
std::string not_decryptable(const fs::path& path) {
  return "could not decrypt " + path.string() + " (missing or wrong master key)";
}

// Each test gets its own temporary folder, and the KeyringTest base skips the test when no secret
// store is running.
class EncryptedFile : public lk::test::KeyringTest {
 protected:
  fs::path path() const { return dir_.path() / "servers.enc"; }
  lk::test::TempDir dir_;
};

// Plants a fixed key, then builds the file by hand: twelve zero nonce bytes followed by a sealed
// block. This proves decrypt_file takes the nonce from the front of the file.
TEST_F(EncryptedFile, KnownAnswer) {
  ASSERT_TRUE(lk::platform::write_secret(kService, "master-key", kZeroKeyText));
  write_bytes(path(), std::string(12, '\0') + from_hex("cea7403d4d606b6e074ec5d3baf39d18") +
                          from_hex("d0d1c8a799996bf0265b98b5d48ab919"));
  auto plaintext = decrypt_file(path());
  ASSERT_TRUE(plaintext) << plaintext.error();
  EXPECT_EQ(*plaintext, std::string(16, '\0'));
}

// A key of 32 bytes in padded Base64 takes 44 characters (11 groups of 4) with one "=", because 32
// mod 3 is 2. EXPECT_NE checks that the key is freshly generated rather than a fixed value.
TEST_F(EncryptedFile, FirstWriteCreatesTheMasterKey) {
  EXPECT_EQ(keyring::count_entries(kService, "master-key"), 0);
  ASSERT_TRUE(encrypt_to_file(path(), "[]"));
  auto key = keyring::raw_secret(kService, "master-key");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 44u);
  EXPECT_EQ(key->back(), '=');
  EXPECT_NE(*key, kZeroKeyText);
  EXPECT_EQ(keyring::label_of(kService, "master-key"), "master-key.com.quindlewood.tarnhollow");
}

TEST_F(EncryptedFile, RoundTrips) {
  const std::string texts[] = {"", "[]", "{\"ключ\":\"значение ✓\"}", std::string(1 << 20, 'x')};
  for (const auto& text : texts) {
    ASSERT_TRUE(encrypt_to_file(path(), text));
    const std::string first = file_bytes(path());
    // Each file carries 28 bytes of overhead, the 12-byte nonce plus the 16-byte tag. So "[]"
    // becomes a 30-byte file, and an empty text still makes 28 bytes.
    EXPECT_EQ(first.size(), text.size() + 28);
    auto back = decrypt_file(path());
    ASSERT_TRUE(back) << back.error();
    ASSERT_TRUE(*back);
    EXPECT_EQ(**back, text);

    ASSERT_TRUE(encrypt_to_file(path(), text));
    // The same text under the same key must give different files, which only a fresh nonce for
    // each write provides.
    EXPECT_NE(file_bytes(path()), first) << "each write draws a new nonce";
  }
  // Every write in the loop reused the one key created by the first write.
  EXPECT_EQ(keyring::count_entries(kService, "master-key"), 1);
}

TEST_F(EncryptedFile, DamagedFilesAreRefused) {
  ASSERT_TRUE(encrypt_to_file(path(), "{\"custom-catalog\":\"[]\"}"));
  const std::string good = file_bytes(path());

  std::vector<std::pair<std::string, std::string>> cases;  // bytes, expected error
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x80);
    cases.emplace_back(flipped, not_decryptable(path()));
  }
  // These lengths are longer than the nonce, so they reach decryption and fail there as
  // authentication errors rather than as corruption.
  cases.emplace_back(good.substr(0, 13), not_decryptable(path()));
  cases.emplace_back(good.substr(0, 27), not_decryptable(path()));
  cases.emplace_back(good + "x", not_decryptable(path()));
  // A file of 12 bytes or fewer holds at most a nonce, so it is reported as corrupt.
  for (std::size_t length : {0, 1, 12}) {
    cases.emplace_back(good.substr(0, length), path().string() + " is corrupt");
  }
  for (const auto& [bytes, error] : cases) {
    write_bytes(path(), bytes);
    auto read = decrypt_file(path());
    ASSERT_FALSE(read) << "length " << bytes.size();
    EXPECT_EQ(read.error(), error) << "length " << bytes.size();
  }

  // The same file under another key.
  write_bytes(path(), good);
  // Replacing the key entry with another key turns a good file into the same error that damage
  // gives.
  ASSERT_TRUE(lk::platform::write_secret(kService, "master-key", kZeroKeyText));
  auto other_key = decrypt_file(path());
  ASSERT_FALSE(other_key);
  EXPECT_EQ(other_key.error(), not_decryptable(path()));
}

// A folder at the path is an I/O error carrying the OS text and number, not a case of nothing
// stored.
TEST_F(EncryptedFile, FolderAtThePathIsAnIoError) {
  fs::create_directory(path());
  auto read = decrypt_file(path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Is a directory (os error 21)");
}

// With the collection locked the read still succeeds, no key entry appears and no file is created.
// This shows that a missing file never needs the credential store.
TEST_F(EncryptedFile, MissingFileIsNothingStoredWithoutTheCredentialStore) {
  keyring::lock_default_collection();  // any read of the key would now fail
  auto read = decrypt_file(path());
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(*read);
  EXPECT_EQ(keyring::count_entries(kService, "master-key"), 0);
  EXPECT_TRUE(lk::test::names_in(dir_.path()).empty());
}

// Each failure of the key entry is checked in turn: missing padding, a non-canonical last
// character, an invalid symbol, valid Base64 of the wrong length, and bytes that are not UTF-8.
// The file is 40 bytes, long enough that the key must be read.
TEST_F(EncryptedFile, StoredKeyTextsThatAreRefused) {
  write_bytes(path(), std::string(40, 'x'));
  const std::string zeros(43, 'A');
  const struct {
    std::string stored, error;
  } cases[] = {
      {zeros, "stored master key is corrupt: Invalid padding"},
      {zeros.substr(0, 42) + "B=",
       "stored master key is corrupt: Invalid last symbol 66, offset 42."},
      {zeros.substr(0, 10) + "!" + zeros.substr(11) + "=",
       "stored master key is corrupt: Invalid symbol 33, offset 10."},
      {std::string(22, 'A') + "==", "stored master key has the wrong length"},
      {"\xFF\xFE"
       "A",
       "keychain read failed: Data is not UTF-8 encoded"},
  };
  for (const auto& c : cases) {
    keyring::plant_bytes(kService, "master-key", c.stored);
    auto read = decrypt_file(path());
    ASSERT_FALSE(read) << c.stored;
    EXPECT_EQ(read.error(), c.error);
    // Never replaced by a new key, so a repaired entry still opens old files.
    EXPECT_EQ(keyring::raw_secret(kService, "master-key"), c.stored);
    EXPECT_EQ(keyring::count_entries(kService, "master-key"), 1);
  }
}

// With the collection locked, both reading and writing stop at the key read. The key survives
// untouched, so once the collection is unlocked the old file opens again.
TEST_F(EncryptedFile, LockedCollectionIsInaccessibleAndCreatesNoKey) {
  ASSERT_TRUE(encrypt_to_file(path(), "kept"));
  const auto key = keyring::raw_secret(kService, "master-key");
  keyring::lock_default_collection();

  auto read = decrypt_file(path());
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error().rfind("keychain read failed: Couldn't access platform secure storage: ", 0), 0u)
      << read.error();
  auto write = encrypt_to_file(path(), "new");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().rfind("keychain read failed: ", 0), 0u) << write.error();
  EXPECT_EQ(keyring::count_entries(kService, "master-key"), 1);

  keyring::unlock_default_collection();
  EXPECT_EQ(keyring::raw_secret(kService, "master-key"), key);
  EXPECT_EQ(**decrypt_file(path()), "kept");
}

// With no key yet and the collection locked, creating the key fails and no file is written.
TEST_F(EncryptedFile, WriteIntoLockedCollectionFails) {
  keyring::lock_default_collection();
  auto write = encrypt_to_file(path(), "[]");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(),
            "keychain write failed: Couldn't access platform secure storage: "
            "Cannot create an item in a locked collection");
  EXPECT_TRUE(lk::test::names_in(dir_.path()).empty());
}

// After the key is deleted, the first read creates a new key, and the old file stays unreadable
// under it. The second read reuses that key instead of making another, so the count stays at one.
TEST_F(EncryptedFile, LostMasterKeyIsReplacedButOldFilesStayUnreadable) {
  ASSERT_TRUE(encrypt_to_file(path(), "[]"));
  ASSERT_TRUE(lk::platform::delete_secret(kService, "master-key"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto read = decrypt_file(path());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), not_decryptable(path()));
  }
  EXPECT_EQ(keyring::count_entries(kService, "master-key"), 1);
}

// Two threads that both find no key must not each make one: files sealed
// under the losing key would be unreadable.
TEST_F(EncryptedFile, ConcurrentFirstUseMakesOneKey) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  std::vector<lk::Status> results(kThreads);
  std::latch start(kThreads);  // all threads ask for the missing key at once
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = encrypt_to_file(dir_.path() / ("file-" + std::to_string(i)), std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    auto read = decrypt_file(dir_.path() / ("file-" + std::to_string(i)));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(**read, std::to_string(i));
  }
  // Sixteen racing first writes leave a single entry, and each file decrypts, so every file was
  // sealed under that one key.
  EXPECT_EQ(keyring::count_entries(kService, "master-key"), 1);
}

// app_data_dir creates its folder with owner-only access (0700). An app whose data path cannot be
// resolved gets an error rather than a fallback folder.
TEST_F(EncryptedFile, DataDirIsCreatedPrivate) {
  lk::test::TestApp app(dir_.path() / "share" / "com.quindlewood.tarnhollow");
  auto dir = lk::store::app_data_dir(app);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);

  lk::test::TestApp unknown;
  auto unresolved = lk::store::app_data_dir(unknown);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(), "could not resolve app data dir: unknown path");
}

}  // namespace
