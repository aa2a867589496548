/*
 * Drives the four profile commands (save_profile, list_profiles, load_profile, delete_profile)
 * through a Harness rooted in a fresh temporary directory, where the list is kept encrypted in
 * servers.enc. Each test gets its own TempDir and Harness, so no state carries between tests. The
 * checks cover generated ids, which replies carry secrets, where a replaced or new profile lands
 * in the list, and duplicate ids written straight through the store layer. They also check that a
 * corrupt file or bad arguments block the commands without changing or creating any file.
 */
#include <gtest/gtest.h>

#include <regex>

#include "store/encrypted_file.h"
#include "store/keyring_test_util.h"
#include "store/profile_store.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sets every secret field to a distinct value, so a test can search a reply or the stored file for
// each one and tell which field leaked.
constexpr const char* kParams =
    R"({"host":"10.0.0.5","port":2222,"username":"deploy","authMethod":"password",)"
    R"("password":"pw","sudoPassword":"sudo","keyText":"KEY","keyPassphrase":"phrase"})";

class ProfileCommands : public lk::test::KeyringTest {
 protected:
  fs::path servers() const { return dir_.path() / "servers.enc"; }

  // Saves a profile and answers its reply.
  json save(const std::string& id_part, const std::string& name = "web",
            const std::string& params = kParams) {
    // The id part is spliced in raw right after the closing quote of the name, so it must be empty
    // or begin with a comma; for example `,"id":null` yields
    // {"name":"web","id":null,"params":{...}}.
    auto reply = harness_.call(
        "save_profile", R"({"name":")" + name + "\"" + id_part + R"(,"params":)" + params + "}");
    EXPECT_TRUE(reply.ok) << reply.value;
    // On failure the EXPECT has already recorded the error text, and a null json is returned
    // instead of parsing that text.
    return reply.ok ? reply.json() : json();
  }
  // Returns the ids in the order list_profiles gives them, which the ordering tests rely on.
  std::vector<std::string> listed_ids() {
    auto listed = harness_.call("list_profiles");
    EXPECT_TRUE(listed.ok) << listed.value;
    std::vector<std::string> ids;
    if (listed.ok) {
      for (const auto& profile : listed.json()) ids.push_back(profile["id"]);
    }
    return ids;
  }

  lk::test::TempDir dir_;
  // Declared after dir_ because members are built in declaration order, so the directory exists
  // before the harness takes its path.
  lk::test::Harness harness_{dir_.path()};
};

// Listing an empty store answers an empty array and must not create servers.enc or any other file.
TEST_F(ProfileCommands, EmptyStoreListsNothingAndWritesNothing) {
  auto listed = harness_.call("list_profiles");
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value, "[]");
  EXPECT_TRUE(lk::test::names_in(dir_.path()).empty());
}

TEST_F(ProfileCommands, NewIdsForNullAbsentAndEmpty) {
  const std::regex generated("srv-[0-9]+");
  // A null, an absent and an empty id each get a generated id of the form srv-<digits>, and all
  // three saves add a new entry rather than replacing one.
  for (const std::string id_part : {R"(,"id":null)", "", R"(,"id":"")"}) {
    const json reply = save(id_part);
    EXPECT_TRUE(std::regex_match(reply["id"].get<std::string>(), generated)) << reply;
  }
  const auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
}

TEST_F(ProfileCommands, ReplyAndListNeverCarrySecretsButLoadDoes) {
  const json reply = save("");
  // Both sides go through dump of a parsed object, so key order does not matter; the reply holds
  // only the non-secret fields, with keyPath null because kParams has none.
  EXPECT_EQ(reply.dump(),
            json::parse(R"({"id":)" + reply["id"].dump() +
                        R"(,"name":"web","host":"10.0.0.5","port":2222,)"
                        R"("username":"deploy","authMethod":"password","keyPath":null})")
                .dump());
  auto listed = harness_.call("list_profiles");
  ASSERT_TRUE(listed.ok);
  for (const char* secret : {"pw", "sudo", "KEY", "phrase"}) {
    EXPECT_EQ(listed.value.find(secret), std::string::npos) << secret;
  }
  auto loaded = harness_.call("load_profile", R"({"id":)" + reply["id"].dump() + "}");
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value,
            R"({"host":"10.0.0.5","port":2222,"username":"deploy","authMethod":"password",)"
            R"("keyPath":null,"keyText":"KEY","keyPassphrase":"phrase","password":"pw",)"
            R"("sudoPassword":"sudo"})");
  // The ciphertext must not contain even a non-secret value such as the username.
  EXPECT_EQ(lk::test::file_bytes(servers()).find("deploy"), std::string::npos)
      << "the file holds no plaintext";
}

TEST_F(ProfileCommands, ReplaceInPlaceAndAppendUnderUnknownId) {
  const std::string first = save("", "one")["id"];
  const std::string second = save("", "two")["id"];
  // Saving under an existing id replaces that entry in its old position, while an id not yet
  // stored is appended under the given id, giving the order first, second, chosen-id.
  save(R"(,"id":")" + first + "\"", "one again", R"({"host":"h","username":"u"})");
  save(R"(,"id":"chosen-id")", "three");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{first, second, "chosen-id"}));

  auto loaded = harness_.call("load_profile", R"({"id":")" + first + "\"}");
  ASSERT_TRUE(loaded.ok) << loaded.value;
  // The replacement params had only host and username, so port and authMethod come back as 22 and
  // keyFile and every secret is null rather than the old values.
  EXPECT_EQ(loaded.value,
            R"({"host":"h","port":22,"username":"u","authMethod":"keyFile","keyPath":null,)"
            R"("keyText":null,"keyPassphrase":null,"password":null,"sudoPassword":null})");
}

TEST_F(ProfileCommands, LoadAndDeleteByIdAndUnknownIds) {
  const std::string kept = save("", "kept")["id"];
  // Loading an unknown id is an error whose message names the id.
  auto missing = harness_.call("load_profile", R"({"id":"srv-404"})");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "profile srv-404 not found");

  // Deleting an unknown id is not an error: it answers null and leaves the list untouched.
  auto unknown = harness_.call("delete_profile", R"({"id":"srv-404"})");
  ASSERT_TRUE(unknown.ok) << unknown.value;
  EXPECT_EQ(unknown.value, "null");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{kept});

  ASSERT_TRUE(harness_.call("delete_profile", R"({"id":")" + kept + "\"}").ok);
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_TRUE(fs::exists(servers())) << "the empty list stays stored";
}

TEST_F(ProfileCommands, DuplicateIdsActOnTheFirstAndDeleteRemovesAll) {
  lk::test::TestApp app(dir_.path());
  // Writes the list straight through save_profiles so that two entries share the id dup, at
  // indices 0 and 2 around another entry.
  std::vector<lk::StoredProfile> stored(3);
  const char* ids[] = {"dup", "other", "dup"};
  const char* hosts[] = {"first", "middle", "second"};
  for (int i = 0; i < 3; ++i) {
    stored[i].id = ids[i];
    stored[i].name = hosts[i];
    stored[i].host = hosts[i];
    stored[i].username = "u";
  }
  ASSERT_TRUE(lk::store::save_profiles(app, stored));

  auto loaded = harness_.call("load_profile", R"({"id":"dup"})");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.json()["host"], "first");

  // Saving under dup replaces only the first match; the entry at index 2 keeps host second.
  save(R"(,"id":"dup")", "replaced", R"({"host":"replaced","username":"u"})");
  auto profiles = lk::store::load_profiles(app);
  ASSERT_TRUE(profiles) << profiles.error();
  ASSERT_EQ(profiles->size(), 3u);
  EXPECT_EQ((*profiles)[0].host, "replaced");
  EXPECT_EQ((*profiles)[2].host, "second");

  ASSERT_TRUE(harness_.call("delete_profile", R"({"id":"dup"})").ok);
  // Deleting dup removes both matching entries, leaving only other.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"other"});
}

// Each case is valid ciphertext whose plaintext is not a valid profile list: an object instead of
// an array, and an entry without a port.
TEST_F(ProfileCommands, CorruptListBlocksEveryCommandAndStaysUnchanged) {
  const struct {
    const char* content;
    const char* error;
  } cases[] = {
      {"{}", "decrypted profile data is corrupt: invalid type: map, expected a sequence"},
      {R"([{"id":"a","name":"n","host":"h","username":"u","authMethod":"keyFile"}])",
       "decrypted profile data is corrupt: missing field `port`"},
  };
  for (const auto& c : cases) {
    // Writes the plaintext without going through the profile commands, then records the exact
    // bytes so the end of the loop can check that no command rewrote them.
    ASSERT_TRUE(lk::store::encrypt_to_file(servers(), c.content));
    const std::string bytes = lk::test::file_bytes(servers());
    const std::pair<const char*, std::string> calls[] = {
        {"list_profiles", "{}"},
        {"load_profile", R"({"id":"a"})"},
        {"save_profile", R"({"name":"n","params":{"host":"h","username":"u"}})"},
        {"delete_profile", R"({"id":"a"})"},
    };
    for (const auto& [name, args] : calls) {
      auto reply = harness_.call(name, args);
      ASSERT_FALSE(reply.ok) << name;
      // rfind at position 0 is a starts-with test: the message begins with the case's error and
      // then carries a position, checked on the next line.
      EXPECT_EQ(reply.value.rfind(c.error, 0), 0u) << name << ": " << reply.value;
      EXPECT_NE(reply.value.find(" at line "), std::string::npos) << reply.value;
    }
    EXPECT_EQ(lk::test::file_bytes(servers()), bytes);
  }
}

TEST_F(ProfileCommands, BadArgumentsTouchNoFile) {
  // Argument errors come back before any file is touched: params without username and a load
  // without id both fail naming the argument, and the directory stays empty.
  auto reply = harness_.call("save_profile", R"({"name":"n","params":{"host":"h"}})");
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value,
            "invalid args `params` for command `save_profile`: missing field `username`");
  auto no_id = harness_.call("load_profile", "{}");
  ASSERT_FALSE(no_id.ok);
  EXPECT_EQ(no_id.value,
            "invalid args `id` for command `load_profile`: command load_profile missing required "
            "key id");
  EXPECT_TRUE(lk::test::names_in(dir_.path()).empty());
}

}  // namespace
