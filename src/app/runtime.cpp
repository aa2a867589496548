#include "app/runtime.h"

#include <chrono>

namespace lk {

namespace {
// How long an idle blocking thread waits for more work before it leaves.
constexpr auto kIdleKeepAlive = std::chrono::seconds(10);
}  // namespace

Runtime::Runtime(unsigned task_workers) {
  if (task_workers == 0) task_workers = 1;
  for (unsigned i = 0; i < task_workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Runtime::~Runtime() {
  std::unique_lock lock(mutex_);
  // Blocking threads are detached; wait until every one of them has left.
  stopping_ = true;
  task_ready_.notify_all();
  job_ready_.notify_all();
  lock.unlock();
  for (auto& worker : workers_) worker.join();
  lock.lock();
  all_done_.wait(lock, [this] { return blocking_total_ == 0 && jobs_.empty(); });
}

std::uint64_t Runtime::spawn_task(std::function<void(std::uint64_t)> task) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_task_++;
  tasks_.emplace_back(id, std::move(task));
  task_ready_.notify_one();
  return id;
}

void Runtime::spawn_blocking(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (blocking_idle_ >= jobs_.size()) {
    job_ready_.notify_one();
    return;
  }
  ++blocking_total_;
  try {
    std::thread([this] { blocking_loop(); }).detach();
  } catch (...) {
    --blocking_total_;
    jobs_.pop_back();
    throw;
  }
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(mutex_);
  return blocking_total_;
}

void Runtime::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    task_ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, and nothing left to run
    auto [id, task] = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task(id);  // tasks catch their own failures (the dispatcher wraps them)
    lock.lock();
  }
}

void Runtime::blocking_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      ++blocking_idle_;
      const bool woke =
          job_ready_.wait_for(lock, kIdleKeepAlive, [this] { return stopping_ || !jobs_.empty(); });
      --blocking_idle_;
      if (!woke || jobs_.empty()) break;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --blocking_total_;
  all_done_.notify_all();
}

}  // namespace lk
