// Events and answers reach the main loop through one FIFO: a job's events
// come before its answer, every thread's stream keeps its order, and large or
// hostile payloads arrive unchanged.
#include "platform/shell/main_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "platform/shell/window_app_handle.h"

namespace lk::platform {
namespace {

// One delivery to the page, events and answers in the same list so their relative order can be
// checked.
struct Delivered {
  std::string kind;  // event name, or "answer"
  std::string text;  // payload, or envelope
};

// Records deliveries and asserts that each one happens on the thread that built the sink, which is
// the thread that runs the main context.
class RecordingSink : public EventSink {
 public:
  void deliver_event(const std::string& name, const std::string& payload) override {
    EXPECT_EQ(std::this_thread::get_id(), main_thread);
    delivered.push_back({name, payload});
  }
  std::thread::id main_thread = std::this_thread::get_id();
  std::vector<Delivered> delivered;
};

// Members are built in declaration order, so queue and sink exist before app is given references
// to them.
struct MainQueueTest : ::testing::Test {
  MainQueue queue;  // on the default main context, run by this thread
  RecordingSink sink;
  WindowAppHandle app{queue, sink};

  // The responder appends answers to the same vector as events, making it visible whether an
  // answer overtook its events.
  Responder answer_recorder() {
    return app.responder([this](const std::string& envelope) {
      EXPECT_EQ(std::this_thread::get_id(), sink.main_thread);
      sink.delivered.push_back({"answer", envelope});
    });
  }

  // Runs the main loop until `count` items were delivered (or 30 s passed).
  void run_until(std::size_t count) {
    // g_get_monotonic_time counts microseconds, so this is 30 s ahead; each blocking iteration
    // dispatches at least one pending source.
    gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (sink.delivered.size() < count && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
    // Fails both on timeout and if more items arrived than expected.
    ASSERT_EQ(sink.delivered.size(), count);
  }
};

// run_script is async and emits count numbered events before answering with count; open_terminal
// is sync and emits one event before answering null.
CommandTable job_table() {
  CommandTable table;
  table.add(async_command("run_script", [](AppHandle& app, const Args& args) -> Result<Body> {
    auto count = LK_TRY(args.u32("count"));
    return Body([&app, count]() -> Answer {
      for (std::uint32_t i = 0; i < count; ++i) {
        app.emit("install-output", JsonText{nlohmann::json{{"n", i}}.dump()});
      }
      return JsonText{std::to_string(count)};
    });
  }));
  table.add(sync_command("open_terminal", [](AppHandle& app, const Args&) -> Result<Body> {
    return Body([&app]() -> Answer {
      app.emit("terminal-output", JsonText{R"({"n":0})"});
      return json_null();
    });
  }));
  return table;
}

TEST_F(MainQueueTest, AJobsThousandEventsArriveInOrderAndBeforeItsAnswer) {
  // Two worker threads, so the job runs off the main thread while this thread runs the loop.
  Runtime runtime{2};
  Dispatcher dispatcher{job_table(), runtime};
  dispatcher.dispatch(Call{"run_script", nlohmann::json{{"count", 1000}}, app, answer_recorder()});
  // 1000 events plus one answer.
  run_until(1001);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(sink.delivered[i].kind, "install-output");
    ASSERT_EQ(nlohmann::json::parse(sink.delivered[i].text)["n"], i);
  }
  EXPECT_EQ(sink.delivered.back().kind, "answer");
  // The answer envelope wraps the returned count as the JSON number 1000.
  EXPECT_EQ(sink.delivered.back().text, R"({"ok":true,"value":1000})");
}

TEST_F(MainQueueTest, ASyncCommandsEventsAlsoComeBeforeItsAnswer) {
  Runtime runtime{1};
  Dispatcher dispatcher{job_table(), runtime};
  dispatcher.dispatch(Call{"open_terminal", nlohmann::json::object(), app, answer_recorder()});
  // Nothing reaches the page while the command is still on the stack.
  EXPECT_TRUE(sink.delivered.empty());
  run_until(2);
  EXPECT_EQ(sink.delivered[0].kind, "terminal-output");
  EXPECT_EQ(sink.delivered[1].kind, "answer");
}

// Four threads emit 500 events each; interleaving between threads is free, but each thread's n
// must rise 0, 1, 2 with no gap.
TEST_F(MainQueueTest, EachThreadsStreamKeepsItsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        app.emit("terminal-output", JsonText{nlohmann::json{{"t", t}, {"n", i}}.dump()});
      }
    });
  }
  run_until(kThreads * kEach);
  // Joining after the loop has run is possible because emit only posts and doesn't wait for
  // delivery.
  for (auto& thread : threads) thread.join();
  std::vector<int> next(kThreads, 0);
  for (const Delivered& d : sink.delivered) {
    auto payload = nlohmann::json::parse(d.text);
    const int t = payload["t"];
    ASSERT_EQ(payload["n"], next[t]) << "thread " << t;
    ++next[t];
  }
}

// An item posted while the queue is draining goes to the back, behind items that were already
// waiting: 1 posts 3, but 2 was queued first.
TEST_F(MainQueueTest, ItemsPostedWhileDrainingRunAfterTheCurrentOnes) {
  std::vector<int> order;
  queue.post([&] {
    order.push_back(1);
    queue.post([&] { order.push_back(3); });
  });
  queue.post([&] { order.push_back(2); });
  while (order.size() < 3) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, LargeHostilePayloadsArriveUnchanged) {
  // Holds a quote, backslash, U+2028 and U+2029, a closing script tag and template syntax, doubled
  // until it reaches at least 2 MiB.
  std::string text = "\"');alert(1)//\\ \xe2\x80\xa8 \xe2\x80\xa9 </script> ${x} `";
  while (text.size() < 2 * 1024 * 1024) text += text;
  const std::string payload = nlohmann::json{{"text", text}}.dump();
  std::thread worker([&] {
    app.emit("ai-chunk", JsonText{payload});
    // The answer is sent from the worker thread as well, so it must still be delivered on the main
    // thread and after the event.
    answer_recorder()(JsonText{nlohmann::json(text).dump()});
  });
  run_until(2);
  worker.join();
  EXPECT_EQ(sink.delivered[0].text, payload);
  EXPECT_EQ(nlohmann::json::parse(sink.delivered[1].text)["value"], text);
}

}  // namespace
}  // namespace lk::platform
