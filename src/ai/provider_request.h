// Turns the stored settings and a conversation into the one HTTP request a
// provider expects (URL, headers in order, body), and a provider's error
// body into a short text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/dialect.h"
#include "ai/records.h"
#include "app/result.h"

namespace lk::ai {

// The example address named when a custom provider has no base URL: a
// compatible server on the user's own machine.
inline constexpr std::string_view kLocalExampleBaseUrl = "http://localhost:11434/v1";

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct ProviderRequest {
  Dialect dialect = Dialect::openai;
  std::string url;
  std::vector<Header> headers;  // in the order they are sent
  std::string body;             // JSON
};

// Checks the settings in the order the user should fix them and builds the
// request; each refusal is the text shown to the user.
Result<ProviderRequest> build_request(const AiSettings& settings,
                                      const std::optional<std::string>& system,
                                      const std::vector<ChatMessage>& messages);

// The message inside a provider's error body, or the body itself, trimmed
// and cut to 300 bytes.
std::string provider_error_message(std::string_view body);

}  // namespace lk::ai
