// The chat request through the dispatcher, against the loopback HTTP peer:
// the exact events of every kind of answer, the exact request bytes, and
// cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "chat_support.h"
#include "http_fixture.h"

namespace lk::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One streaming case. The fixture serves the scenario's path, each delta becomes one expected
// ai-chunk, and error chooses between done_ok and done_error.
struct StreamCase {
  const char* scenario;
  const char* provider;
  std::vector<std::string> deltas;
  const char* error;  // null when the request ends well
};

// gtest calls this to print a failing parameter, so only the scenario name is shown.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.scenario; }

// The error text that http-400-long expects: 299 'a' characters followed by U+2026.
const std::string kLongBodyMessage = std::string(299, 'a') + "\u2026";

// A null error means the stream ends with ok:true, except for http-400-long, whose error is filled
// in from kLongBodyMessage below.
const StreamCase kStreamCases[] = {
    {"anthropic-normal", "anthropic", {"Hel", "lo \u00e9"}, nullptr},
    {"anthropic-crlf", "anthropic", {"Hel", "lo \u00e9"}, nullptr},
    {"openai-normal", "openai", {"Hel", "lo \u00e9"}, nullptr},
    {"split-in-data", "custom", {"one", "two"}, nullptr},
    {"split-in-string", "openai", {"abcdef"}, nullptr},
    {"split-in-char", "openai", {"x\U0001F600y"}, nullptr},
    {"split-cr-lf", "custom", {"crlf"}, nullptr},
    {"last-line-no-lf", "openai", {"first", "last"}, nullptr},
    {"no-done", "openai", {"only"}, nullptr},
    {"event-names-only", "openai", {}, nullptr},
    {"plain-json", "openai", {}, nullptr},
    {"invalid-utf8", "openai", {"good"}, "stream read error: stream did not contain valid UTF-8"},
    {"openai-error-object",
     "custom",
     {"part"},
     "The server had an error while processing your request."},
    {"anthropic-error", "anthropic", {"partial"}, "Overloaded"},
    {"anthropic-error-bare", "anthropic", {}, "provider reported a stream error"},
    {"http-401", "anthropic", {}, "provider returned HTTP 401: invalid x-api-key"},
    {"http-429", "openai", {}, "provider returned HTTP 429: Rate limit reached"},
    {"http-500-empty", "custom", {}, "provider returned HTTP 500: no response body"},
    {"http-400-long", "openai", {}, nullptr},  // message checked below
    {"redirect", "openai", {}, "provider returned HTTP 302: Found"},
};

class StreamScenario : public ChatTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamScenario, SendsTheExactEvents) {
  const StreamCase& c = GetParam();
  configure(c.provider, kTestKey, http_fixture().base(c.scenario));
  auto answer = chat("req-1");
  ASSERT_TRUE(answer.ok) << answer.value;
  // The command itself answers null even when the request fails; the outcome arrives only as
  // events.
  EXPECT_EQ(answer.value, "null");

  std::vector<Event> expected;
  for (const auto& delta : c.deltas) expected.push_back(chunk("req-1", delta));
  std::string error = c.error != nullptr ? c.error : "";
  if (std::string(c.scenario) == "http-400-long") {
    error = "provider returned HTTP 400: " + kLongBodyMessage;
  }
  // For example, anthropic-normal expects chunk "Hel", chunk "lo é", then done_ok, and nothing
  // else carrying req-1.
  expected.push_back(error.empty() ? done_ok("req-1") : done_error("req-1", error));
  EXPECT_EQ(events("req-1"), expected);

  // A redirect is answered, never followed: the second listener hears nothing.
  for (auto& request : http_fixture().requests()) EXPECT_EQ(request["listener"], "main");
}

// Parameter names must be letters, digits or underscores, so split-in-char becomes split_in_char.
INSTANTIATE_TEST_SUITE_P(Chat, StreamScenario, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           std::string name = info.param.scenario;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

using ChatRequest = ChatTest;

// Headers as the peer received them, curl's own included.
std::vector<std::pair<std::string, std::string>> headers_of(const nlohmann::json& request) {
  std::vector<std::pair<std::string, std::string>> out;
  // Each header arrives as a [name, value] pair, and their order is kept so that order is checked
  // too.
  for (auto& header : request["headers"]) out.emplace_back(header[0], header[1]);
  return out;
}

TEST_F(ChatRequest, SendsTheExactBytes) {
  struct Case {
    const char* provider;
    const char* key;
    const char* scenario;
    const char* base_suffix;
    std::string system_json;
    std::string path;
    std::vector<std::pair<std::string, std::string>> our_headers;
    std::string body;
  };
  const std::string auth = "Bearer " + kTestKey;
  // The base suffixes "//", "/" and "" all lead to the same single-slash path, so trailing slashes
  // on the base URL are not doubled. The body keys are expected in sorted order.
  const Case cases[] = {
      {"anthropic",
       kTestKey.c_str(),
       "anthropic-normal",
       "//",
       R"("Be brief.")",
       "/anthropic-normal/v1/messages",
       {{"content-type", "application/json"},
        {"x-api-key", kTestKey},
        {"anthropic-version", "2023-06-01"}},
       R"({"max_tokens":1024,"messages":[{"content":"How do I list files?","role":"user"}],)"
       R"("model":"test-model","stream":true,"system":"Be brief."})"},
      {"openai",
       kTestKey.c_str(),
       "openai-normal",
       "/",
       R"("Be brief.")",
       "/openai-normal/chat/completions",
       {{"content-type", "application/json"}, {"authorization", auth}},
       R"({"messages":[{"content":"Be brief.","role":"system"},)"
       R"({"content":"How do I list files?","role":"user"}],"model":"test-model","stream":true})"},
      {"anthropic",
       "  ",
       "split-in-string",
       "",
       R"("")",
       "/split-in-string/v1/messages",
       {{"content-type", "application/json"},
        {"x-api-key", ""},
        {"anthropic-version", "2023-06-01"}},
       R"({"max_tokens":1024,"messages":[{"content":"How do I list files?","role":"user"}],)"
       R"("model":"test-model","stream":true,"system":""})"},
      {"custom",
       "",
       "no-done",
       "",
       "null",
       "/no-done/chat/completions",
       {{"content-type", "application/json"}},
       R"({"messages":[{"content":"How do I list files?","role":"user"}],)"
       R"("model":"test-model","stream":true})"},
  };
  for (const auto& c : cases) {
    configure(c.provider, c.key, http_fixture().base(c.scenario) + c.base_suffix);
    auto answer = chat(c.scenario, c.system_json);
    ASSERT_TRUE(answer.ok) << answer.value;
    auto requests = http_fixture().requests_for(c.scenario);
    // Exactly one request per scenario: a retry would fail this check.
    ASSERT_EQ(requests.size(), 1u) << c.scenario;
    auto& request = requests[0];
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], c.path);
    EXPECT_EQ(request["body"], c.body);

    auto port = http_fixture().base("").substr(std::string("http://").size());
    port.pop_back();
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", port}, {"User-Agent", "larkspan/0.1.0"}, {"Accept", "*/*"}};
    headers.insert(headers.end(), c.our_headers.begin(), c.our_headers.end());
    // Expected order: the client's default headers, then the provider's own, then Content-Length
    // last, equal to the body's byte count.
    headers.emplace_back("Content-Length", std::to_string(c.body.size()));
    EXPECT_EQ(headers_of(request), headers) << c.scenario;
  }
}

TEST_F(ChatRequest, NoPeerAtTheAddress) {
  // Nothing listens on closed_port, so the connection is refused and the request ends with a
  // single done event.
  configure("custom", "", "http://127.0.0.1:" + std::to_string(http_fixture().closed_port()));
  ASSERT_TRUE(chat("req-closed").ok);
  auto got = events("req-closed");
  ASSERT_EQ(got.size(), 1u);
  auto payload = nlohmann::json::parse(got[0].second);
  EXPECT_EQ(payload["ok"], false);
  std::string error = payload["error"];
  // rfind at position 0 is a prefix test. The search for "onnect" accepts "Connect" or "connect".
  EXPECT_EQ(error.rfind("request failed: ", 0), 0u) << error;
  EXPECT_NE(error.find("onnect"), std::string::npos) << error;
}

TEST_F(ChatRequest, OnlyHttpAndHttpsAreSpoken) {
  // Schemes other than http and https must be refused before any transfer; "rotocol" matches
  // either capitalisation.
  for (const char* base : {"file:///etc", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    configure("custom", "", base);
    ASSERT_TRUE(chat("req-scheme").ok);
    auto payload = nlohmann::json::parse(events("req-scheme").back().second);
    EXPECT_EQ(payload["ok"], false);
    std::string error = payload["error"];
    EXPECT_EQ(error.rfind("request failed: ", 0), 0u) << error;
    EXPECT_NE(error.find("rotocol"), std::string::npos) << error;
    // Clearing keeps each base's events separate from the next base's.
    harness.app.clear_events();
  }
}

TEST_F(ChatRequest, LoopbackNeverGoesThroughAProxy) {
  std::string nowhere = "http://127.0.0.1:" + std::to_string(http_fixture().closed_port());
  // The proxies point at a closed port and no_proxy names only another host. The request can
  // succeed only if loopback traffic skips the proxy.
  setenv("http_proxy", nowhere.c_str(), 1);
  setenv("HTTP_PROXY", nowhere.c_str(), 1);
  setenv("no_proxy", "intranet.example", 1);
  configure("openai", kTestKey, http_fixture().base("openai-normal"));
  ASSERT_TRUE(chat("req-proxy").ok);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("no_proxy");
  EXPECT_EQ(events("req-proxy").back(), done_ok("req-proxy"));
}

// Starts `ai_chat` without waiting for its answer.
std::future<CallResult> start_chat(Harness& harness, const std::string& request_id) {
  // harness is captured by reference, so it must outlive the future; the future's destructor waits
  // for the call to finish.
  return std::async(std::launch::async, [&harness, request_id] {
    return harness.call("ai_chat", R"({"requestId":")" + request_id +
                                       R"(","messages":[{"role":"user","content":"hi"}]})");
  });
}

size_t chunks_of(const std::vector<RecordedEvent>& events) {
  size_t count = 0;
  // The comparison adds 1 for each ai-chunk.
  for (auto& event : events) count += event.name == "ai-chunk";
  return count;
}

bool has_done(const std::vector<RecordedEvent>& events) {
  for (auto& event : events) {
    if (event.name == "ai-done") return true;
  }
  return false;
}

TEST_F(ChatRequest, CancelDuringTheStreamStopsItAndClosesTheConnection) {
  configure("openai", kTestKey, http_fixture().base("slow"));
  auto answer = start_chat(harness, "req-slow");
  // The cancel is sent only after three chunks have arrived, so it lands in the middle of the
  // stream.
  ASSERT_TRUE(harness.app.wait_for([](auto& e) { return chunks_of(e) >= 3; }));
  auto cancelled_at = steady_clock::now();
  ASSERT_EQ(harness.call("ai_cancel", R"({"requestId":"req-slow"})").value, "null");
  // The peer must see its connection close within one second of the cancel, not after the stream
  // would have ended.
  ASSERT_TRUE(http_fixture().wait_closed("slow"));
  EXPECT_LT(steady_clock::now() - cancelled_at, milliseconds(1000));
  ASSERT_TRUE(answer.get().ok);

  auto got = events("req-slow");
  // A cancelled request still ends with ok:true, not with an error. got.size() - 1 counts the
  // chunks: the three seen before the cancel, plus at most one more.
  EXPECT_EQ(got.back(), done_ok("req-slow"));
  // At most the line already in hand when the mark was set still shows.
  EXPECT_LE(got.size() - 1, 4u);
}

TEST_F(ChatRequest, CancelWhileThePeerStallsBeforeItsHeaders) {
  configure("anthropic", kTestKey, http_fixture().base("stall"));
  auto answer = start_chat(harness, "req-stall");
  // wait_request makes sure the request reached the peer, so the cancel hits the wait for headers
  // and not the connect.
  ASSERT_TRUE(http_fixture().wait_request("stall"));
  auto cancelled_at = steady_clock::now();
  harness.call("ai_cancel", R"({"requestId":"req-stall"})");
  ASSERT_TRUE(harness.app.wait_for(has_done, std::chrono::seconds(5)));
  EXPECT_LT(steady_clock::now() - cancelled_at, milliseconds(2000));
  // Only the done event appears: no chunk and no error for a request cancelled before any headers.
  EXPECT_EQ(events("req-stall"), std::vector<Event>{done_ok("req-stall")});
  EXPECT_TRUE(http_fixture().wait_closed("stall"));
  EXPECT_TRUE(answer.get().ok);
}

TEST_F(ChatRequest, CancelMarksBeforeTheStartAndForUnknownIdsChangeNothing) {
  configure("openai", kTestKey, http_fixture().base("openai-normal"));
  // Cancelling an id that never runs answers null. Cancelling req-early before its chat starts
  // must not suppress it: the full stream still arrives.
  EXPECT_EQ(harness.call("ai_cancel", R"({"requestId":"nobody"})").value, "null");
  EXPECT_EQ(harness.call("ai_cancel", R"({"requestId":"req-early"})").value, "null");
  ASSERT_TRUE(chat("req-early").ok);
  EXPECT_EQ(events("req-early"),
            (std::vector<Event>{chunk("req-early", "Hel"), chunk("req-early", "lo \u00e9"),
                                done_ok("req-early")}));
}

TEST_F(ChatRequest, SettingsThatCannotBeSent) {
  struct Case {
    const char* provider;
    const char* key;
    const char* base;
    const char* model;
    std::string error;
  };
  // Each case stops before any request is sent. A model of blanks counts as none, provider names
  // are case-sensitive, a blank base URL counts as missing, and a key with CR LF is refused.
  const Case cases[] = {
      {"anthropic", "k", "", " \t", "No model configured — set one in AI settings."},
      {"OpenAI", "k", "", "m", "unknown AI provider: OpenAI"},
      {"anthropic", "", "", "m", "No API key stored — add your Anthropic key in AI settings."},
      {"openai", "", "", "m", "No API key stored — add your OpenAI key in AI settings."},
      {"custom", "", " ", "m",
       "A base URL is required for a custom provider (e.g. http://localhost:11434/v1)."},
      {"custom", "sk\r\nx-injected: 1", "http://127.0.0.1:1", "m",
       "The stored API key contains a line break or another control character — enter it "
       "again in AI settings."},
  };
  int n = 0;
  for (const auto& c : cases) {
    configure(c.provider, c.key, c.base, c.model);
    // A fresh id for each case keeps one case's events out of the next case's comparison.
    std::string id = "req-settings-" + std::to_string(n++);
    ASSERT_TRUE(chat(id).ok);
    EXPECT_EQ(events(id), std::vector<Event>{done_error(id, c.error)});
  }
}

TEST_F(ChatRequest, NothingConfigured) {
  // With no settings saved at all, the chat still answers ok and reports the problem in a single
  // done event.
  ASSERT_TRUE(chat("req-none").ok);
  EXPECT_EQ(events("req-none"),
            std::vector<Event>{done_error("req-none",
                                          "AI is not configured yet — open AI settings and add "
                                          "your provider and API key.")});
}

TEST_F(ChatRequest, ArgumentErrorsAnswerBeforeAnyWork) {
  struct Case {
    const char* args;
    const char* error;
  };
  // A missing requestId is reported first even when messages is present, and a wrong-typed system
  // is reported before the check on messages.
  const Case cases[] = {
      {R"({"messages":[]})",
       "invalid args `requestId` for command `ai_chat`: command ai_chat missing required key "
       "requestId"},
      {R"({"requestId":"r","system":5,"messages":[]})",
       "invalid args `system` for command `ai_chat`: invalid type: integer `5`, expected a "
       "string"},
      {R"({"requestId":"r"})",
       "invalid args `messages` for command `ai_chat`: command ai_chat missing required key "
       "messages"},
      {R"({"requestId":"r","messages":[{"role":"user"}]})",
       "invalid args `messages` for command `ai_chat`: missing field `content`"},
  };
  for (const auto& c : cases) {
    auto answer = harness.call("ai_chat", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  // Argument errors fail the call itself and emit no event at all.
  EXPECT_TRUE(harness.app.events().empty());
  EXPECT_EQ(harness.call("ai_cancel", "{}").value,
            "invalid args `requestId` for command `ai_cancel`: command ai_cancel missing "
            "required key requestId");
}

}  // namespace
}  // namespace lk::test
