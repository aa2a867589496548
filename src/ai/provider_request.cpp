/*
 * Checks the stored AI settings and builds the request a provider expects, and condenses a
 * provider's error body into a short text. build_request checks the model first, then branches on
 * the provider string. Each branch checks the key before anthropic_request or openai_request fills
 * in the URL, headers and JSON body. "custom" reuses the openai format, with a required base URL
 * and an optional key. provider_error_message tries the known JSON error shapes before falling
 * back to the raw body.
 */
#include "ai/provider_request.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "json/record.h"
#include "json/utf8.h"

namespace lk::ai {
namespace {

constexpr std::string_view kAnthropicOrigin = "https://api.anthropic.com";
constexpr std::string_view kOpenAiBase = "https://api.openai.com/v1";
constexpr std::string_view kAnthropicVersion = "2023-06-01";
// Sent as max_tokens in every anthropic body.
constexpr std::uint32_t kMaxTokens = 1024;
// Byte limit for an error body shown as text.
constexpr std::size_t kErrorBodyLimit = 300;

std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url.append(path);
  return url;
}

// A key is sent verbatim inside a header line, so a line break or any other
// control character in it could add headers of its own.
bool has_control_character(std::string_view key) {
  // The check is byte by byte: bytes 0x80 and up pass, so non-ASCII UTF-8 keys are accepted and
  // only ASCII controls and DEL are refused.
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

Status check_key(const std::string& key) {
  if (has_control_character(key)) {
    return fail(
        "The stored API key contains a line break or another control character — enter it "
        "again in AI settings.");
  }
  return {};
}

std::vector<WireMessage> wire_messages(const std::vector<ChatMessage>& messages) {
  std::vector<WireMessage> out;
  out.reserve(messages.size() + 1);
  // Content comes first because WireMessage declares its fields in key order.
  for (const auto& message : messages) out.push_back({message.content, message.role});
  return out;
}

ProviderRequest anthropic_request(const AiSettings& settings, std::string_view base,
                                  const std::optional<std::string>& system,
                                  const std::vector<ChatMessage>& messages) {
  ProviderRequest request;
  request.dialect = Dialect::anthropic;
  // This path carries "/v1" itself, while the openai base already ends in it.
  request.url = join_url(base.empty() ? kAnthropicOrigin : base, "/v1/messages");
  request.headers = {{"content-type", "application/json"},
                     {"x-api-key", settings.api_key},
                     {"anthropic-version", std::string(kAnthropicVersion)}};
  // `system` is always sent, as an empty string when none was given.
  AnthropicBody body{kMaxTokens, wire_messages(messages), settings.model, true,
                     system.value_or(std::string{})};
  request.body = json::write(body);
  return request;
}

ProviderRequest openai_request(const AiSettings& settings, std::string_view base,
                               const std::optional<std::string>& system,
                               const std::vector<ChatMessage>& messages) {
  ProviderRequest request;
  request.dialect = Dialect::openai;
  request.url = join_url(base, "/chat/completions");
  request.headers = {{"content-type", "application/json"}};
  // An empty key sends no authorization header, so a custom server that needs no key still works.
  if (!settings.api_key.empty()) {
    request.headers.push_back({"authorization", "Bearer " + settings.api_key});
  }
  OpenAiBody body;
  // A system turn is put first, and only when it is non-empty.
  if (system && !system->empty()) body.messages.push_back({*system, "system"});
  for (auto& message : wire_messages(messages)) body.messages.push_back(std::move(message));
  body.model = settings.model;
  request.body = json::write(body);
  return request;
}

}  // namespace

Result<ProviderRequest> build_request(const AiSettings& settings,
                                      const std::optional<std::string>& system,
                                      const std::vector<ChatMessage>& messages) {
  // Checked before the provider, so provider "foo" with an empty model reports the missing model,
  // not the unknown provider.
  if (utf8::trim(settings.model).empty())
    return fail("No model configured — set one in AI settings.");
  std::string_view base = utf8::trim(settings.base_url);
  const std::string& provider = settings.provider;
  if (provider == "anthropic") {
    if (settings.api_key.empty()) {
      return fail("No API key stored — add your Anthropic key in AI settings.");
    }
    LK_CHECK(check_key(settings.api_key));
    return anthropic_request(settings, base, system, messages);
  }
  if (provider == "openai") {
    if (settings.api_key.empty()) {
      return fail("No API key stored — add your OpenAI key in AI settings.");
    }
    LK_CHECK(check_key(settings.api_key));
    return openai_request(settings, base.empty() ? kOpenAiBase : base, system, messages);
  }
  if (provider == "custom") {
    // A custom key may be empty; check_key still runs, and an empty key passes it.
    if (base.empty()) {
      return fail("A base URL is required for a custom provider (e.g. " +
                  std::string(kLocalExampleBaseUrl) + ").");
    }
    LK_CHECK(check_key(settings.api_key));
    return openai_request(settings, base, system, messages);
  }
  return fail("unknown AI provider: " + provider);
}

std::string provider_error_message(std::string_view body) {
  // No exceptions: invalid JSON is discarded, is not an object, and falls through to the raw body.
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      auto message = error->find("message");
      // {"error":{"message":...}} is preferred; a top-level "message" string is tried next.
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
    auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) return message->get<std::string>();
  }
  // The body goes into an event as text, so it must be UTF-8 whatever came.
  std::string text = utf8::to_valid(body);
  std::string_view trimmed = utf8::trim(text);
  if (trimmed.empty()) return "no response body";
  // The size is counted in bytes. Longer text is cut with utf8::cut_at_char at the 300-byte limit,
  // then an ellipsis is appended.
  if (trimmed.size() <= kErrorBodyLimit) return std::string(trimmed);
  std::string cut(utf8::cut_at_char(trimmed, kErrorBodyLimit));
  cut += "\u2026";
  return cut;
}

}  // namespace lk::ai
