// Writing a profile and reading it back gives the same profile for any texts, and a golden
// string pins the writer's escapes.
#include <gtest/gtest.h>

#include <random>

#include "store/records/records.h"

namespace lk {
namespace {

// Texts built from the pieces most likely to break escaping or decoding.
std::string random_text(std::mt19937& rng) {
  // Each text joins 0 to 12 of these pieces: JSON punctuation, characters that need escaping, a
  // NUL, a literal backslash-u that must stay plain text, the word null, and multibyte sequences.
  static const std::vector<std::string> pieces = {"a",
                                                  "Z",
                                                  " ",
                                                  "\"",
                                                  "\\",
                                                  "/",
                                                  "\b",
                                                  "\f",
                                                  "\n",
                                                  "\r",
                                                  "\t",
                                                  std::string(1, '\0'),
                                                  "\x01",
                                                  "\x1f",
                                                  "\x7f",
                                                  "\xC3\xA9",
                                                  "\xE2\x82\xAC",
                                                  "\xF0\x9F\x98\x80",
                                                  "\\u0041",
                                                  "null",
                                                  "{",
                                                  "]",
                                                  ",",
                                                  ":"};
  std::uniform_int_distribution<std::size_t> length(0, 12);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string out;
  // The count is drawn once, and a count of 0 gives the empty string.
  for (std::size_t n = length(rng); n > 0; --n) out += pieces[pick(rng)];
  return out;
}

std::optional<std::string> random_optional(std::mt19937& rng) {
  // About one draw in three gives an empty optional.
  if (rng() % 3 == 0) return std::nullopt;
  return random_text(rng);
}

StoredProfile random_profile(std::mt19937& rng) {
  StoredProfile p;
  p.id = random_text(rng);
  p.name = random_text(rng);
  p.host = random_text(rng);
  // The cast keeps the low 16 bits, so any port value can occur; authMethod takes one of the first
  // three enumerators by number.
  p.port = static_cast<std::uint16_t>(rng());
  p.username = random_text(rng);
  p.authMethod = static_cast<AuthMethod>(rng() % 3);
  p.keyPath = random_optional(rng);
  p.keyText = random_optional(rng);
  p.keyPassphrase = random_optional(rng);
  p.password = random_optional(rng);
  p.sudoPassword = random_optional(rng);
  return p;
}

TEST(RoundTrip, AnyStoredProfileListReadsBackEqualInBothVariants) {
  // A fixed seed makes a failing round reproduce; each round writes a list of 0 to 3 profiles.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 300; ++round) {
    std::vector<StoredProfile> list;
    for (std::size_t n = rng() % 4; n > 0; --n) list.push_back(random_profile(rng));
    std::string text = json::write(list);
    // Both the text reader and the value reader, run on nlohmann's parse of the same text, must
    // give the list back exactly.
    auto from_text = stored_profiles_from_json(text);
    ASSERT_TRUE(from_text) << from_text.error() << "\n" << text;
    EXPECT_EQ(*from_text, list) << text;
    auto parsed = nlohmann::json::parse(text);
    auto from_value = json::from_value<std::vector<StoredProfile>>(parsed);
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, list) << text;
  }
}

TEST(Writer, GoldenStringPinsTheEscapes) {
  // Members in their written order: id, name, host, port, username, authMethod, keyPath, keyText,
  // keyPassphrase, password, sudoPassword. The NUL at the end of name needs the explicit length 9.
  StoredProfile p{"q\"b\\s/",
                  std::string("\b\t\n\f\r\x01\x1f\x7f\0", 9),
                  "\xC3\xA9\xF0\x9F\x98\x80",
                  0,
                  "",
                  AuthMethod::keyText,
                  std::nullopt,
                  "",
                  std::nullopt,
                  "<&'>",
                  std::nullopt};
  EXPECT_EQ(json::write(p),
            "{\"id\":\"q\\\"b\\\\s/\",\"name\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\\u0000\","
            "\"host\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"port\":0,\"username\":\"\","
            "\"authMethod\":\"keyText\",\"keyPath\":null,\"keyText\":\"\",\"keyPassphrase\":null,"
            "\"password\":\"<&'>\",\"sudoPassword\":null}");
  EXPECT_EQ(json::write(std::vector<StoredProfile>{}), "[]");
}

TEST(Writer, ReplacesInvalidUtf8InsteadOfFailing) {
  // Invalid byte runs become U+FFFD instead of failing the write; username gets two replacements
  // for its overlong pair, matching the counting rule in the utf8 tests.
  ServerProfile p{"\xff", "a\xE2\x82", "ok", 22, "u\xC0\xAFv", AuthMethod::keyFile, "\xED\xA0\x80"};
  EXPECT_EQ(json::write(p),
            "{\"id\":\"\xEF\xBF\xBD\",\"name\":\"a\xEF\xBF\xBD\",\"host\":\"ok\",\"port\":22,"
            "\"username\":\"u\xEF\xBF\xBD\xEF\xBF\xBDv\",\"authMethod\":\"keyFile\","
            "\"keyPath\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace lk
