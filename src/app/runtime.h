// The async runtime behind the asynchronous commands: a few task workers that
// read a call's arguments, and an elastic blocking pool that runs the jobs.
// The pool grows on demand, so a ten-minute install never starves a file
// listing, and idle threads leave after a while.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lk {

class Runtime {
 public:
  explicit Runtime(unsigned task_workers = 2);
  ~Runtime();  // waits for every queued task and job to finish
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues `task` on a task worker; it receives its task number (from 1).
  std::uint64_t spawn_task(std::function<void(std::uint64_t)> task);

  // Runs `job` on a blocking-pool thread, starting a new thread when none is
  // idle. Throws std::system_error when no thread can be started.
  void spawn_blocking(std::function<void()> job);

  // Threads of the blocking pool right now (idle or busy); for tests.
  std::size_t blocking_threads() const;

 private:
  void worker_loop();
  void blocking_loop();

  mutable std::mutex mutex_;
  std::condition_variable task_ready_;
  std::condition_variable job_ready_;
  std::condition_variable all_done_;
  std::deque<std::pair<std::uint64_t, std::function<void(std::uint64_t)>>> tasks_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t blocking_total_ = 0;
  std::size_t blocking_idle_ = 0;
  std::uint64_t next_task_ = 1;
  bool stopping_ = false;
};

}  // namespace lk
