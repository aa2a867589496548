/*
 * Runs the configuration builder on a new thread with a larger stack and waits for it. The
 * builder's result, or its absence after an exception, comes back through a ThreadState on the
 * caller's stack.
 */
#include "app/config_thread.h"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "app/dispatcher.h"

namespace lk {

namespace {

struct ThreadState {
  const std::function<AppConfig()>* make;
  std::optional<AppConfig> result;
};

void* config_thread_main(void* arg) {
  auto* state = static_cast<ThreadState*>(arg);
  pthread_setname_np(pthread_self(), "gen-context");
  try {
    state->result = (*state->make)();
  } catch (...) {
    state->result.reset();  // reported by the waiting thread
  }
  return nullptr;
}

}  // namespace

AppConfig build_config_on_own_thread(const std::function<AppConfig()>& make) {
  ThreadState state{&make, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread{};
  // The thread is created only if the stack size was accepted, so one rc carries either failure to
  // the fatal report.
  if (rc == 0) rc = pthread_create(&thread, &attr, config_thread_main, &state);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (!state.result) {
    fatal("creating the generated application configuration ended abnormally");
  }
  return std::move(*state.result);
}

}  // namespace lk
