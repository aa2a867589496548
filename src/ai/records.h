// The AI subsystem's records: the stored provider settings and their view,
// one turn of a conversation, the two event payloads, and the request bodies
// sent to the providers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace lk {

// The one provider configuration, stored as JSON under "ai-settings".
struct AiSettings {
  std::string provider;  // "anthropic", "openai", "custom"; others are kept but refused
  std::string api_key;   // exactly as typed; empty means no key
  std::string base_url;  // empty means the provider's default
  std::string model;
};

// What `ai_get_settings` answers: never the key itself.
struct AiSettingsView {
  std::string provider;
  std::string base_url;
  std::string model;
  bool has_key = false;
};

// One turn of the conversation as the front end sends it.
struct ChatMessage {
  std::string role;
  std::string content;
};

// Payload of "ai-chunk".
struct AiChunk {
  std::string request_id;
  std::string delta;  // never empty
};

// Payload of "ai-done": `error` is present exactly when `ok` is false.
struct AiDone {
  std::string request_id;
  bool ok = false;
  std::optional<std::string> error;
};

namespace ai {

// The request bodies. Providers get their keys in ascending byte order, so
// these fields are declared in that order rather than by meaning.
struct WireMessage {
  std::string content;
  std::string role;
};

struct OpenAiBody {
  std::vector<WireMessage> messages;
  std::string model;
  bool stream = true;
};

struct AnthropicBody {
  std::uint32_t max_tokens = 0;
  std::vector<WireMessage> messages;
  std::string model;
  bool stream = true;
  std::string system;
};

}  // namespace ai
}  // namespace lk

template <>
struct lk::json::Record<lk::AiSettings> {
  static constexpr std::string_view name = "AiSettings";
  static auto fields() {
    return std::tuple{
        required("provider", &AiSettings::provider),
        defaulted("apiKey", &AiSettings::api_key, std::string{}),
        defaulted("baseUrl", &AiSettings::base_url, std::string{}),
        defaulted("model", &AiSettings::model, std::string{}),
    };
  }
};

template <>
struct lk::json::Record<lk::AiSettingsView> {
  static constexpr std::string_view name = "AiSettingsView";
  static auto fields() {
    return std::tuple{
        required("provider", &AiSettingsView::provider),
        required("baseUrl", &AiSettingsView::base_url),
        required("model", &AiSettingsView::model),
        required("hasKey", &AiSettingsView::has_key),
    };
  }
};

template <>
struct lk::json::Record<lk::ChatMessage> {
  static constexpr std::string_view name = "ChatMessage";
  static auto fields() {
    return std::tuple{
        required("role", &ChatMessage::role),
        required("content", &ChatMessage::content),
    };
  }
};

template <>
struct lk::json::Record<lk::AiChunk> {
  static constexpr std::string_view name = "AiChunk";
  static auto fields() {
    return std::tuple{
        required("requestId", &AiChunk::request_id),
        required("delta", &AiChunk::delta),
    };
  }
};

template <>
struct lk::json::Record<lk::AiDone> {
  static constexpr std::string_view name = "AiDone";
  static auto fields() {
    return std::tuple{
        required("requestId", &AiDone::request_id),
        required("ok", &AiDone::ok),
        omitted_when_absent("error", &AiDone::error),
    };
  }
};

template <>
struct lk::json::Record<lk::ai::WireMessage> {
  static constexpr std::string_view name = "WireMessage";
  static auto fields() {
    return std::tuple{
        required("content", &ai::WireMessage::content),
        required("role", &ai::WireMessage::role),
    };
  }
};

template <>
struct lk::json::Record<lk::ai::OpenAiBody> {
  static constexpr std::string_view name = "OpenAiBody";
  static auto fields() {
    return std::tuple{
        required("messages", &ai::OpenAiBody::messages),
        required("model", &ai::OpenAiBody::model),
        required("stream", &ai::OpenAiBody::stream),
    };
  }
};

template <>
struct lk::json::Record<lk::ai::AnthropicBody> {
  static constexpr std::string_view name = "AnthropicBody";
  static auto fields() {
    return std::tuple{
        required("max_tokens", &ai::AnthropicBody::max_tokens),
        required("messages", &ai::AnthropicBody::messages),
        required("model", &ai::AnthropicBody::model),
        required("stream", &ai::AnthropicBody::stream),
        required("system", &ai::AnthropicBody::system),
    };
  }
};
