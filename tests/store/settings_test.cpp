/*
 * Tests the save_setting and load_setting commands, which keep a map from string keys to string
 * values as one encrypted JSON object in settings.enc; the first save also creates a master-key
 * entry in the test keyring. Cases cover keys never saved, empty keys and values, how the
 * decrypted plaintext is parsed, and how parse and file errors reach both commands without the
 * file being overwritten. They also cover the reserved ai-settings entry and where the file lives.
 * The store functions load_settings, write_settings, encrypt_to_file and decrypt_file are called
 * directly to plant or inspect the file.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include "store/encrypted_file.h"
#include "store/keyring_test_util.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
namespace keyring = lk::test::keyring;

class Settings : public lk::test::KeyringTest {
 protected:
  fs::path settings() const { return dir_.path() / "settings.enc"; }
  // The value is spliced in as raw JSON, so callers pass a JSON string literal with its quotes,
  // such as "[]".
  lk::test::CallResult save(const std::string& key, const std::string& value) {
    return harness_.call("save_setting", R"({"key":")" + key + R"(","value":)" + value + "}");
  }
  lk::test::CallResult load(const std::string& key) {
    return harness_.call("load_setting", R"({"key":")" + key + R"("})");
  }

  lk::test::TempDir dir_;
  lk::test::Harness harness_{dir_.path()};
};

// Loading a key before any save answers null without creating the file or a master-key entry.
TEST_F(Settings, UnsavedKeyIsNullAndCreatesNothing) {
  auto reply = load("custom-catalog");
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, "null");
  EXPECT_TRUE(lk::test::names_in(dir_.path()).empty());
  EXPECT_EQ(keyring::count_entries(lk::test::kService, "master-key"), 0);
}

TEST_F(Settings, SaveAndLoad) {
  // The first save creates exactly one master-key entry and the file; the value is plain text that
  // happens to hold JSON.
  ASSERT_TRUE(save("custom-catalog", R"("[{\"id\":\"x\"}]")").ok);
  EXPECT_EQ(keyring::count_entries(lk::test::kService, "master-key"), 1);
  EXPECT_TRUE(fs::exists(settings()));
  // An empty value and an empty key are both accepted and stored.
  ASSERT_TRUE(save("ssl-domains", R"("")").ok);
  ASSERT_TRUE(save("", R"("empty key")").ok);

  EXPECT_EQ(load("custom-catalog").value, R"("[{\"id\":\"x\"}]")")
      << "a second key keeps the first";
  EXPECT_EQ(load("ssl-domains").value, R"("")") << "the empty text is not null";
  EXPECT_EQ(load("").value, R"("empty key")");
  // A key never saved answers null even when the file exists.
  EXPECT_EQ(load("custom-scripts").value, "null");

  // Saving an existing key overwrites its value.
  ASSERT_TRUE(save("custom-catalog", R"("[]")").ok);
  EXPECT_EQ(load("custom-catalog").value, R"("[]")");
}

TEST_F(Settings, StoredAsOneCompactObject) {
  lk::test::TestApp app(dir_.path());
  // b is saved before a, yet the stored plaintext lists a first, with no spaces and the inner
  // quotes escaped.
  ASSERT_TRUE(save("b", R"("2")").ok);
  ASSERT_TRUE(save("a", R"("1 \"q\"")").ok);
  auto plaintext = lk::store::decrypt_file(settings());
  ASSERT_TRUE(plaintext) << plaintext.error();
  EXPECT_EQ(**plaintext, R"({"a":"1 \"q\"","b":"2"})");
}

TEST_F(Settings, ReadingThePlaintext) {
  lk::test::TestApp app(dir_.path());
  // Each plaintext is encrypted straight into settings.enc: a later duplicate key wins and
  // surrounding white space is accepted, while a non-string value, a non-object, trailing text or
  // an empty plaintext is corrupt.
  const struct {
    const char* plaintext;
    const char* answer;  // of load_setting "k", or the start of the error
    bool ok;
  } cases[] = {
      {R"( {"k":"first","k":"later"} )", R"("later")", true},
      {"{}", "null", true},
      {R"({"k":1})", "decrypted settings are corrupt: invalid type: integer `1`, expected a string",
       false},
      {R"({"k":null})", "decrypted settings are corrupt: invalid type: null, expected a string",
       false},
      {R"(["k"])", "decrypted settings are corrupt: invalid type: sequence", false},
      {R"({"k":"v"} x)", "decrypted settings are corrupt: trailing characters", false},
      {"", "decrypted settings are corrupt: EOF while parsing a value", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(lk::store::encrypt_to_file(settings(), c.plaintext));
    const std::string bytes = lk::test::file_bytes(settings());
    auto loaded = load("k");
    EXPECT_EQ(loaded.ok, c.ok) << c.plaintext << ": " << loaded.value;
    EXPECT_EQ(loaded.value.rfind(c.answer, 0), 0u) << c.plaintext << ": " << loaded.value;
    // A corrupt file also makes save_setting fail with the same message instead of replacing the
    // file, and load_settings gives the command's error word for word.
    if (!c.ok) {
      auto saved = save("other", R"("v")");
      EXPECT_FALSE(saved.ok) << c.plaintext;
      EXPECT_EQ(saved.value, loaded.value);
      EXPECT_EQ(lk::test::file_bytes(settings()), bytes) << "nothing overwrites it";
      auto direct = lk::store::load_settings(app);
      ASSERT_FALSE(direct);
      EXPECT_EQ(direct.error(), loaded.value);
    }
  }
}

TEST_F(Settings, FileLayerErrorsPassThrough) {
  // The file holds raw bytes that do not decrypt; the file layer's error, naming the path, reaches
  // both commands unchanged, and the save leaves the bytes as they were.
  lk::test::write_bytes(settings(), "short");
  auto reply = load("k");
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, settings().string() + " is corrupt");
  auto saved = save("k", R"("v")");
  EXPECT_EQ(saved.value, reply.value);
  EXPECT_EQ(lk::test::file_bytes(settings()), "short");
}

// The AI key lives under "ai-settings"; only the AI settings commands reach it.
TEST_F(Settings, GenericCommandsRefuseTheAiEntry) {
  lk::test::TestApp app(dir_.path());
  // Plants the entry through write_settings, because the generic commands refuse this key in both
  // directions.
  ASSERT_TRUE(lk::store::write_settings(app, {{"ai-settings", R"({"apiKey":"sk-secret"})"}}));
  const std::string before = lk::test::file_bytes(settings());

  const std::string refusal =
      "the setting \"ai-settings\" is reserved for the AI settings commands";
  auto loaded = load("ai-settings");
  ASSERT_FALSE(loaded.ok);
  EXPECT_EQ(loaded.value, refusal);
  auto saved = save("ai-settings", R"("{}")");
  ASSERT_FALSE(saved.ok);
  EXPECT_EQ(saved.value, refusal);
  EXPECT_EQ(lk::test::file_bytes(settings()), before);

  // A generic save of another key rewrites the file but must carry the ai-settings entry over.
  ASSERT_TRUE(save("custom-scripts", R"("[]")").ok);
  auto map = lk::store::load_settings(app);
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->at("ai-settings"), R"({"apiKey":"sk-secret"})") << "kept by other saves";
}

TEST_F(Settings, SettingsPathIsInTheDataDir) {
  // The data dir does not exist yet; settings_path creates it and returns settings.enc inside it.
  lk::test::TestApp app(dir_.path() / "new");
  auto path = lk::store::settings_path(app);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir_.path() / "new" / "settings.enc");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "new"));
}

}  // namespace
