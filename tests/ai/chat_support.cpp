/*
 * Helpers for the chat tests. They save settings and call ai_chat through the harness, and filter
 * the recorded events by request id. They also build expected events as (name, payload) text
 * pairs, so a whole sequence can be compared with a single EXPECT_EQ.
 */
#include "chat_support.h"

#include "json/record.h"

namespace lk::test {

// This runs after every test, so any test whose events carry the key fails, even if its own checks
// passed.
ChatTest::~ChatTest() {
  // Whatever a test did, the key never reached the front end.
  for (const auto& event : harness.app.events()) {
    EXPECT_EQ(event.payload.find(kTestKey), std::string::npos) << event.name << event.payload;
  }
}

void ChatTest::configure(const std::string& provider, const std::string& key,
                         const std::string& base_url, const std::string& model) {
  nlohmann::json settings = {
      {"provider", provider}, {"apiKey", key}, {"baseUrl", base_url}, {"model", model}};
  auto answer = harness.call("ai_save_settings", nlohmann::json{{"settings", settings}}.dump());
  ASSERT_TRUE(answer.ok) << answer.value;
}

CallResult ChatTest::chat(const std::string& request_id, const std::string& system_json) {
  // request_id and system_json are inserted unescaped, so system_json must already be JSON text,
  // such as null or a quoted string.
  std::string args = R"({"requestId":")" + request_id + R"(","system":)" + system_json +
                     R"(,"messages":[{"role":"user","content":"How do I list files?"}]})";
  auto answer = harness.call("ai_chat", args);
  EXPECT_EQ(answer.value.find(kTestKey), std::string::npos);
  return answer;
}

std::vector<Event> ChatTest::events(const std::string& request_id) const {
  std::vector<Event> out;
  for (const auto& event : harness.app.events()) {
    auto payload = event.json();
    // An event without a requestId reads as an empty string, so it never matches a nonempty id.
    if (payload.value("requestId", "") == request_id) out.emplace_back(event.name, event.payload);
  }
  return out;
}

// chunk and done_error escape their strings through write_string, while done_ok and done_error
// insert the request id raw, so those ids must need no escaping.
Event ChatTest::chunk(const std::string& request_id, const std::string& delta) {
  std::string payload = R"({"requestId":)";
  json::write_string(payload, request_id);
  payload += R"(,"delta":)";
  json::write_string(payload, delta);
  payload += "}";
  return {"ai-chunk", payload};
}

Event ChatTest::done_ok(const std::string& request_id) {
  return {"ai-done", R"({"requestId":")" + request_id + R"(","ok":true})"};
}

Event ChatTest::done_error(const std::string& request_id, const std::string& error) {
  std::string payload = R"({"requestId":")" + request_id + R"(","ok":false,"error":)";
  json::write_string(payload, error);
  payload += "}";
  return {"ai-done", payload};
}

}  // namespace lk::test
