// The answer envelope the page parses: values pass through as JSON, error
// texts become one JSON string, whatever bytes they hold.
#include "platform/shell/envelope.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lk::platform {
namespace {

TEST(AnswerEnvelope, CarriesValuesAsJson) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", R"({"ok":true,"value":null})"},
      {"", R"({"ok":true,"value":null})"},
      {R"({"id":"a","port":22})", R"({"ok":true,"value":{"id":"a","port":22}})"},
      {R"("\"');alert(1)//\u2028")", R"({"ok":true,"value":"\"');alert(1)//\u2028"})"},
  };
  for (const auto& [value, envelope] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(answer_envelope(JsonText{value}), envelope);
  }
}

TEST(AnswerEnvelope, CarriesErrorTextsAsOneString) {
  const std::pair<std::string, std::string> cases[] = {
      {"Command no_such_command not found", "Command no_such_command not found"},
      {"quote \" backslash \\ newline \n", "quote \" backslash \\ newline \n"},
      {"line\xe2\x80\xa8separator", "line\xe2\x80\xa8separator"},
      // Bytes that are not UTF-8 become U+FFFD instead of breaking the answer.
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    auto parsed = nlohmann::json::parse(answer_envelope(fail(text)));
    EXPECT_EQ(parsed["ok"], false);
    EXPECT_EQ(parsed["error"], shown);
  }
}

}  // namespace
}  // namespace lk::platform
