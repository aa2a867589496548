// What the chat tests share: a harness over a private data folder whose
// settings live in the test keyring, and the events of one request.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_app.h"

namespace lk::test {

// The key every chat test stores; it must never come back in an event or an
// answer.
inline const std::string kTestKey = "sk-test-KEY-must-not-leak-0123";

// An event as (name, payload text).
using Event = std::pair<std::string, std::string>;

class ChatTest : public testing::Test {
 protected:
  ChatTest() : harness(dir.path()) {}
  ~ChatTest() override;

  // Stores the provider settings through `ai_save_settings`.
  void configure(const std::string& provider, const std::string& key, const std::string& base_url,
                 const std::string& model = "test-model");
  // Calls `ai_chat` with one user message and waits for its answer.
  CallResult chat(const std::string& request_id, const std::string& system_json = "null");
  // The events that carry `request_id`, in the order they were sent.
  std::vector<Event> events(const std::string& request_id) const;

  static Event chunk(const std::string& request_id, const std::string& delta);
  static Event done_ok(const std::string& request_id);
  static Event done_error(const std::string& request_id, const std::string& error);

  TempDir dir;
  Harness harness;
};

}  // namespace lk::test
