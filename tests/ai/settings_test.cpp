// The provider settings commands: what is kept, what is dropped, what the
// view shows, and how a stored text that cannot be read blocks them.
#include "ai/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "chat_support.h"
#include "store/settings.h"

namespace lk::test {
namespace {

using AiSettingsCommands = ChatTest;

// Builds the argument text for ai_save_settings: the four fields nested under "settings".
std::string save_args(const std::string& provider, const std::string& key, const std::string& base,
                      const std::string& model) {
  nlohmann::json settings = {
      {"provider", provider}, {"apiKey", key}, {"baseUrl", base}, {"model", model}};
  return nlohmann::json{{"settings", settings}}.dump();
}

// The expected ai_get_settings reply is spelled out as a literal, so key order and spacing are
// checked. The key itself never appears, only hasKey. Values are pasted in unescaped and must not
// contain quotes.
std::string view(const std::string& provider, const std::string& base, const std::string& model,
                 bool has_key) {
  return R"({"provider":")" + provider + R"(","baseUrl":")" + base + R"(","model":")" + model +
         R"(","hasKey":)" + (has_key ? "true" : "false") + "}";
}

TEST_F(AiSettingsCommands, KeepsTheKeyOnlyForTheSameProvider) {
  // Before any save, both reading and clearing answer null, and neither one writes settings.enc.
  EXPECT_EQ(harness.call("ai_get_settings").value, "null");
  EXPECT_EQ(harness.call("ai_clear_key").value, "null");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.enc"));

  struct Step {
    const char* what;
    std::string args;  // for ai_save_settings; empty means ai_clear_key
    std::string view;
    std::string stored_key;
  };
  // The steps share one store and depend on the order they run in. An empty key keeps the stored
  // key only when the provider equals the previous one exactly, so "Anthropic" drops it. A key of
  // blanks counts as a key. Clearing keeps provider, base and model, and a second clear still
  // succeeds.
  const Step steps[] = {
      {"first save", save_args("anthropic", kTestKey, "", "m1"), view("anthropic", "", "m1", true),
       kTestKey},
      {"same provider, no key: kept, the rest replaced",
       save_args("anthropic", "", "https://gw.example/", "m2"),
       view("anthropic", "https://gw.example/", "m2", true), kTestKey},
      {"providers compare exactly", save_args("Anthropic", "", "", "m3"),
       view("Anthropic", "", "m3", false), ""},
      {"a key of blanks is a key", save_args("anthropic", "  ", "", "m4"),
       view("anthropic", "", "m4", true), "  "},
      {"another provider drops the key", save_args("openai", "", "", "gpt"),
       view("openai", "", "gpt", false), ""},
      {"a new key", save_args("openai", kTestKey, "", "gpt"), view("openai", "", "gpt", true),
       kTestKey},
      {"clear keeps the rest", "", view("openai", "", "gpt", false), ""},
      {"clear again", "", view("openai", "", "gpt", false), ""},
  };
  for (const auto& step : steps) {
    auto answer = step.args.empty() ? harness.call("ai_clear_key")
                                    : harness.call("ai_save_settings", step.args);
    ASSERT_TRUE(answer.ok) << step.what << ": " << answer.value;
    EXPECT_EQ(answer.value, "null");
    auto got = harness.call("ai_get_settings");
    EXPECT_EQ(got.value, step.view) << step.what;
    // The store is read directly as well, because the view shows only hasKey and not which key was
    // kept.
    auto stored = ai::load_ai_settings(harness.app);
    ASSERT_TRUE(stored.ok() && stored->has_value()) << step.what;
    EXPECT_EQ((*stored)->api_key, step.stored_key) << step.what;
  }
}

// Puts `text` under "ai-settings" beside an entry of the front end's.
void plant(AppHandle& app, const std::string& text) {
  // The second entry lets the test show that writes to ai-settings leave other keys of the same
  // map untouched.
  store::SettingsMap map{{"ai-settings", text}, {"custom-catalog", "[1]"}};
  ASSERT_TRUE(store::write_settings(app, map).ok());
}

TEST_F(AiSettingsCommands, StoredTextsAsTheyAreRead) {
  // An unknown field is ignored, and missing fields read as empty with no key; only provider is
  // required.
  plant(harness.app, R"({"provider":"custom","extra":1})");
  EXPECT_EQ(harness.call("ai_get_settings").value, view("custom", "", "", false));

  // The three unreadable texts are a missing provider, broken JSON and a duplicated field. For
  // each one, reading, clearing, a save without a key and a chat all fail with the same text, and
  // the chat reports it in its final done event.
  for (const char* text : {R"({"model":"m"})", "[", R"({"provider":"a","provider":"b"})"}) {
    plant(harness.app, text);
    auto get = harness.call("ai_get_settings");
    EXPECT_FALSE(get.ok);
    EXPECT_EQ(get.value.rfind("stored AI settings are corrupt: ", 0), 0u) << get.value;
    EXPECT_EQ(harness.call("ai_clear_key").value, get.value);
    EXPECT_EQ(harness.call("ai_save_settings", save_args("a", "", "", "m")).value, get.value);
    ASSERT_TRUE(chat("req-corrupt").ok);
    EXPECT_EQ(events("req-corrupt").back(), done_error("req-corrupt", get.value));
    harness.app.clear_events();
  }
  // The loop left the duplicate-field text in place, which shows that the failed saves above did
  // not overwrite it.
  EXPECT_EQ(harness.call("ai_get_settings")
                .value.rfind("stored AI settings are corrupt: duplicate field `provider`", 0),
            0u);

  // A save that brings its own key replaces the unreadable text; other
  // entries stay as they were.
  ASSERT_TRUE(harness.call("ai_save_settings", save_args("custom", "k", "http://h", "m")).ok);
  EXPECT_EQ(harness.call("ai_get_settings").value, view("custom", "http://h", "m", true));
  auto map = store::load_settings(harness.app);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->at("custom-catalog"), "[1]");
  // Exactly the four saved fields are written in this order; the unknown field and the unreadable
  // text are both gone.
  EXPECT_EQ(map->at("ai-settings"),
            R"({"provider":"custom","apiKey":"k","baseUrl":"http://h","model":"m"})");
}

TEST_F(AiSettingsCommands, MalformedSettingsAreRefusedBeforeAnyWork) {
  struct Case {
    const char* args;
    const char* error;
  };
  // These errors name the command and the field at fault, and they arise while the arguments are
  // decoded.
  const Case cases[] = {
      {"{}",
       "invalid args `settings` for command `ai_save_settings`: command ai_save_settings missing "
       "required key settings"},
      {R"({"settings":{"apiKey":"x"}})",
       "invalid args `settings` for command `ai_save_settings`: missing field `provider`"},
      {R"({"settings":{"provider":"openai","model":5}})",
       "invalid args `settings` for command `ai_save_settings`: invalid type: integer `5`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    auto answer = harness.call("ai_save_settings", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  // No case reached the store, so the settings file never appears.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.enc"));
}

}  // namespace
}  // namespace lk::test
