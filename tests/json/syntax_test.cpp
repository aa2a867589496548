// The text reader's syntax messages and positions, and the decoding of string escapes.
#include <gtest/gtest.h>

#include "store/records/records.h"

namespace lk {
namespace {

struct SyntaxCase {
  std::string input;
  const char* expected;
};

// Folds both outcomes into one string: the written list on success, or the message with its
// position on failure.
std::string read_servers(const std::string& input) {
  auto read = server_profiles_from_json(input);
  return read ? json::write(*read) : read.error();
}

// PROFILE is 79 characters, so after "[" PROFILE the next character is column 81 (the comma in
// ",]") and the one after it is column 82.
#define PROFILE R"({"id":"i","name":"n","host":"h","port":1,"username":"u","authMethod":"keyFile"})"

class Syntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, FailsWithTheReadersMessageAndPosition) {
  EXPECT_EQ(read_servers(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Structure, Syntax,
    testing::Values(SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
                    SyntaxCase{"[{", "EOF while parsing an object at line 1 column 2"},
                    SyntaxCase{R"([{"id")", "EOF while parsing an object at line 1 column 6"},
                    SyntaxCase{R"([{"id" 1)", "expected `:` at line 1 column 8"},
                    SyntaxCase{R"([{"id":)", "EOF while parsing a value at line 1 column 7"},
                    SyntaxCase{R"([{"id":"a" "name")", "expected `,` or `}` at line 1 column 12"},
                    SyntaxCase{R"([{"id":"a"])", "expected `,` or `}` at line 1 column 11"},
                    SyntaxCase{R"([{"id":"a",}])", "trailing comma at line 1 column 12"},
                    SyntaxCase{R"([{"id":"a",)", "EOF while parsing a value at line 1 column 11"},
                    SyntaxCase{R"([{1:2}])", "key must be a string at line 1 column 3"},
                    SyntaxCase{"[" PROFILE ",]", "trailing comma at line 1 column 82"},
                    SyntaxCase{"[" PROFILE " {}]", "expected `,` or `]` at line 1 column 82"},
                    SyntaxCase{"[" PROFILE ",", "EOF while parsing a value at line 1 column 81"},
                    SyntaxCase{R"([x])", "expected value at line 1 column 2"},
                    SyntaxCase{R"([{"x":[1,]}])", "trailing comma at line 1 column 10"},
                    SyntaxCase{R"([{"x":{"a" 1}}])", "expected `:` at line 1 column 12"},
                    SyntaxCase{"[{\"x\":\n\n   }]", "expected value at line 3 column 4"},
                    SyntaxCase{"\n[\n{\"id\":1}]",
                               "invalid type: integer `1`, expected a string at line 3 column 7"}));

INSTANTIATE_TEST_SUITE_P(
    Scalars, Syntax,
    testing::Values(
        SyntaxCase{R"([{"id":"a)", "EOF while parsing a string at line 1 column 9"},
        SyntaxCase{R"([{"id":"a\q"}])", "invalid escape at line 1 column 11"},
        SyntaxCase{R"([{"id":"\u12"}])", "invalid escape at line 1 column 13"},
        SyntaxCase{R"([{"id":"\u12)", "EOF while parsing a string at line 1 column 12"},
        SyntaxCase{R"([{"id":"\uDC00"}])",
                   "lone leading surrogate in hex escape at line 1 column 14"},
        SyntaxCase{R"([{"id":"\uD800x"}])", "unexpected end of hex escape at line 1 column 15"},
        SyntaxCase{R"([{"id":"\uD800\u0041"}])",
                   "lone leading surrogate in hex escape at line 1 column 20"},
        SyntaxCase{"[{\"id\":\"a\tb\"}]",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                   "column 10"},
        SyntaxCase{"[{\"id\":\"a\xff\"}]", "invalid unicode code point at line 1 column 11"},
        SyntaxCase{R"([{"id":tru}])", "expected ident at line 1 column 11"},
        SyntaxCase{R"([{"id":nul)", "EOF while parsing a value at line 1 column 10"},
        SyntaxCase{R"([{"x":01}])", "invalid number at line 1 column 8"},
        SyntaxCase{R"([{"x":1.}])", "invalid number at line 1 column 9"},
        SyntaxCase{R"([{"x":1e}])", "invalid number at line 1 column 9"},
        SyntaxCase{R"([{"x":-}])", "invalid number at line 1 column 8"},
        SyntaxCase{R"([{"x":1e999}])", "number out of range at line 1 column 11"},
        SyntaxCase{R"([{"port":-0}])",
                   "invalid type: floating point `-0.0`, expected u16 at line 1 column 11"},
        SyntaxCase{R"([{"port":1e-999}])",
                   "invalid type: floating point `0.0`, expected u16 at line 1 column 15"}));

TEST(Escapes, AreDecodedInKeysAndValues) {
  std::string text =
      R"([{"\u0069d":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000","name":"n","host":"h","port":1,)"
      R"("username":"u","authMethod":"keyFile"}])";
  auto read = server_profiles_from_json(text);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].id, std::string("\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 15));
}

}  // namespace
}  // namespace lk
