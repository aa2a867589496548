// The one FIFO from every thread to the main loop. Events and answers are
// both posted here and run on the main loop in the order they were posted, so
// a job's events always reach the page before its answer. One GSource drains
// it; posting from any thread wakes the loop.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace lk::platform {

class MainQueue {
 public:
  // Attaches the source to `context` (the default main context when null).
  explicit MainQueue(GMainContext* context = nullptr);
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Safe from any thread. `item` runs later on the main loop.
  void post(std::function<void()> item);

  // Runs everything posted so far, in order. Called by the source.
  void drain();

  bool pending() const { return pending_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  std::atomic<bool> pending_{false};
  GMainContext* context_;
  GSource* source_;
};

}  // namespace lk::platform
