// Building a provider request from the settings, and reading a provider's
// error body.
#include "ai/provider_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lk::ai {
namespace {

const std::vector<ChatMessage> kConversation = {{"user", "List \"files\"\n"},
                                                {"assistant", "ls \xC3\xA9"}};

// Each case compares the exact URL, the header list in its order, and the body byte for byte.
// Expected bodies list their keys alphabetically (max_tokens, messages, model, stream, system), so
// the serializer's key order is checked too.
TEST(BuildRequest, UrlsHeadersAndBodies) {
  struct Case {
    const char* what;
    AiSettings settings;
    std::optional<std::string> system;
    std::string url;
    std::vector<Header> headers;
    std::string body;
  };
  // The message list of the anthropic dialect: role and content only, keys sorted, and no system
  // entry inside the list.
  const std::string anthropic_messages =
      R"([{"content":"List \"files\"\n","role":"user"},{"content":"ls é","role":"assistant"}])";
  // The cases show the following. A base URL is trimmed and loses its trailing slashes before the
  // path is appended, but the key and model are sent untrimmed. A missing system still gives
  // "system":"" in the anthropic body. In the openai form, a non-empty system becomes the first
  // message, and an empty or missing one is left out. A blank base falls back to the default, and
  // "custom" sends no authorization header when the key is empty.
  const Case cases[] = {
      {"anthropic default origin",
       {"anthropic", "sk-ant", "", "claude-sonnet-5"},
       "Be brief.",
       "https://api.anthropic.com/v1/messages",
       {{"content-type", "application/json"},
        {"x-api-key", "sk-ant"},
        {"anthropic-version", "2023-06-01"}},
       R"({"max_tokens":1024,"messages":)" + anthropic_messages +
           R"(,"model":"claude-sonnet-5","stream":true,"system":"Be brief."})"},
      {"anthropic without system, base with slashes and blanks, key of blanks",
       {"anthropic", "  ", " http://127.0.0.1:9/x/// ", " m "},
       std::nullopt,
       "http://127.0.0.1:9/x/v1/messages",
       {{"content-type", "application/json"},
        {"x-api-key", "  "},
        {"anthropic-version", "2023-06-01"}},
       R"({"max_tokens":1024,"messages":)" + anthropic_messages +
           R"(,"model":" m ","stream":true,"system":""})"},
      {"openai default base, system first",
       {"openai", "sk-o", "", "gpt-4o-mini"},
       "sys",
       "https://api.openai.com/v1/chat/completions",
       {{"content-type", "application/json"}, {"authorization", "Bearer sk-o"}},
       R"({"messages":[{"content":"sys","role":"system"},)"
       R"({"content":"List \"files\"\n","role":"user"},{"content":"ls é","role":"assistant"}])"
       R"(,"model":"gpt-4o-mini","stream":true})"},
      {"openai blank base means the default, empty system is left out",
       {"openai", "k", " \t ", "gpt"},
       "",
       "https://api.openai.com/v1/chat/completions",
       {{"content-type", "application/json"}, {"authorization", "Bearer k"}},
       R"({"messages":[{"content":"List \"files\"\n","role":"user"},)"
       R"({"content":"ls é","role":"assistant"}],"model":"gpt","stream":true})"},
      {"custom without key sends no authorization",
       {"custom", "", "http://localhost:11434/v1///", "llama3"},
       std::nullopt,
       "http://localhost:11434/v1/chat/completions",
       {{"content-type", "application/json"}},
       R"({"messages":[{"content":"List \"files\"\n","role":"user"},)"
       R"({"content":"ls é","role":"assistant"}],"model":"llama3","stream":true})"},
      {"custom with key",
       {"custom", "abc", "https://llm.example/v1", "m"},
       std::nullopt,
       "https://llm.example/v1/chat/completions",
       {{"content-type", "application/json"}, {"authorization", "Bearer abc"}},
       R"({"messages":[{"content":"List \"files\"\n","role":"user"},)"
       R"({"content":"ls é","role":"assistant"}],"model":"m","stream":true})"},
  };
  for (const auto& c : cases) {
    auto request = build_request(c.settings, c.system, kConversation);
    ASSERT_TRUE(request.ok()) << c.what << ": " << request.error();
    EXPECT_EQ(request->url, c.url) << c.what;
    EXPECT_EQ(request->headers, c.headers) << c.what;
    EXPECT_EQ(request->body, c.body) << c.what;
    // The dialect depends only on the provider being exactly "anthropic"; "openai" and "custom"
    // both use the openai dialect.
    EXPECT_EQ(request->dialect,
              c.settings.provider == "anthropic" ? Dialect::anthropic : Dialect::openai);
  }
}

// The checks run in this order: model, then provider name, then key present, then custom base URL,
// then control characters in the key. A blank model therefore wins even over an unknown provider.
// Provider names match case-sensitively, and a key of blanks passes the presence check.
TEST(BuildRequest, RefusalsInTheOrderOfTheChecks) {
  const std::string control =
      "The stored API key contains a line break or another control character — enter it again "
      "in AI settings.";
  struct Case {
    AiSettings settings;
    std::string error;
  };
  // std::string("a\0b", 3) keeps the NUL inside the key because the length is given; tab, NUL, DEL
  // and CR/LF all produce the control-character refusal.
  const Case cases[] = {
      {{"anthropic", "k", "", ""}, "No model configured — set one in AI settings."},
      {{"nobody", "", "", " \n "}, "No model configured — set one in AI settings."},
      {{"OpenAI", "k", "", "m"}, "unknown AI provider: OpenAI"},
      {{"", "k", "", "m"}, "unknown AI provider: "},
      {{"anthropic", "", "http://x", "m"},
       "No API key stored — add your Anthropic key in AI settings."},
      {{"openai", "", "", "m"}, "No API key stored — add your OpenAI key in AI settings."},
      {{"custom", "k", "  ", "m"},
       "A base URL is required for a custom provider (e.g. http://localhost:11434/v1)."},
      {{"anthropic", "sk\r\nX-Injected: 1", "", "m"}, control},
      {{"openai", "sk\n", "", "m"}, control},
      {{"custom", "a\tb", "http://x", "m"}, control},
      {{"custom", std::string("a\0b", 3), "http://x", "m"}, control},
      {{"custom", "a\x7f", "http://x", "m"}, control},
  };
  // The system text is nullopt throughout, so every refusal comes from the settings alone.
  for (const auto& c : cases) {
    auto request = build_request(c.settings, std::nullopt, kConversation);
    ASSERT_FALSE(request.ok()) << c.settings.provider;
    EXPECT_EQ(request.error(), c.error);
  }
}

// A string error.message wins even when it is empty. A top-level string message comes next.
// Otherwise the body itself is used: trimmed, "no response body" when nothing is left, and cut to
// 300 bytes with an ellipsis appended.
TEST(ProviderErrorMessage, MessageOrTrimmedBody) {
  // 299 one-byte characters, one two-byte character, then 99 more make 400 bytes. A cut at 300
  // bytes would split the two-byte character, so the expected text keeps 299 bytes before the
  // ellipsis.
  const std::string long_text = std::string(299, 'a') + "\xC3\xA9" + std::string(99, 'b');
  ASSERT_EQ(long_text.size(), 400u);
  struct Case {
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"error":{"message":"invalid x-api-key","type":"auth"}})", "invalid x-api-key"},
      {R"({"error":{"message":""},"message":"top"})", ""},
      {R"({"error":{"message":5},"message":"top"})", "top"},
      {R"({"error":"plain","message":"top"})", "top"},
      {R"({"message":"Rate limit reached"})", "Rate limit reached"},
      {R"({"detail":"x"})", R"({"detail":"x"})"},
      {R"(["message"])", R"(["message"])"},
      {"", "no response body"},
      {" \r\n\t ", "no response body"},
      {"  Bad Gateway\n", "Bad Gateway"},
      {std::string(300, 'z'), std::string(300, 'z')},
      {std::string(301, 'z'), std::string(300, 'z') + "\u2026"},
      {long_text, std::string(299, 'a') + "\u2026"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  // A byte that is not valid UTF-8 comes back as the three-byte replacement character instead of
  // failing.
  for (const auto& c : cases) EXPECT_EQ(provider_error_message(c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace lk::ai
