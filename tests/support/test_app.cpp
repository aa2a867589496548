/*
 * TestApp stands in for the application handle: emit appends each event under a mutex and wakes
 * every waiter on a condition variable, and events, events_for and wait_for read that same list.
 * call turns the dispatcher's callback answer into a blocking CallResult through a shared promise,
 * and throws if no answer comes in time. Harness declares app before runtime and dispatcher, so
 * the app is built first and destroyed last. TempDir makes a unique folder with mkdtemp and
 * deletes it recursively on destruction.
 */
#include "support/test_app.h"

#include <stdlib.h>

#include <future>
#include <memory>
#include <stdexcept>

#include "app/commands.h"

namespace lk::test {

// The lock is held while appending, and notify_all follows, so every wait_for caller re-checks its
// predicate against the new list.
void TestApp::emit(std::string_view event, JsonText payload) {
  std::lock_guard lock(mutex_);
  events_.push_back(RecordedEvent{std::string(event), std::move(payload.text)});
  changed_.notify_all();
}

// A default-constructed TestApp has an empty path, so data_dir fails with "unknown path".
Result<std::filesystem::path> TestApp::data_dir() {
  if (data_dir_.empty()) return fail("unknown path");
  return data_dir_;
}

Status TestApp::open_url(const std::string& url) {
  // While open_url_error is set, every open_url fails and records nothing in opened_urls.
  if (open_url_error) return fail(*open_url_error);
  opened_urls.push_back(url);
  return {};
}

std::vector<RecordedEvent> TestApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> TestApp::events_for(std::string_view name, std::string_view field,
                                               std::string_view id) const {
  std::vector<RecordedEvent> out;
  // events() returns a copy made under the lock, so payloads are parsed without holding the mutex.
  for (auto& event : events()) {
    if (event.name != name) continue;
    auto payload = event.json();
    if (payload.contains(field) && payload[std::string(field)] == id) out.push_back(event);
  }
  return out;
}

bool TestApp::wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs under the lock, so it must not call events(), since std::mutex is not
  // recursive; the result is false only if the time-out passes while pred is still false.
  return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
}

void TestApp::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

CallResult call(Dispatcher& dispatcher, AppHandle& app, const std::string& name,
                const std::string& args_json, std::chrono::milliseconds timeout) {
  // The promise is shared with the callback, so it stays alive if this function throws and the
  // answer arrives later.
  auto promise = std::make_shared<std::promise<CallResult>>();
  auto future = promise->get_future();
  dispatcher.dispatch(Call{name, nlohmann::json::parse(args_json), app, [promise](Answer answer) {
                             CallResult result;
                             result.ok = answer.ok();
                             result.value = answer.ok() ? std::move(answer).value().text
                                                        : std::move(answer).error();
                             promise->set_value(std::move(result));
                           }});
  // On time-out the callback may still run afterwards, setting a value that nobody reads.
  if (future.wait_for(timeout) != std::future_status::ready) {
    throw std::runtime_error("no answer from " + name + " within the time-out");
  }
  return future.get();
}

Harness::Harness() : Harness(std::filesystem::path{}) {}

Harness::Harness(std::filesystem::path data_dir)
    : app(std::move(data_dir)), runtime(2), dispatcher(make_command_table(), runtime) {}

CallResult Harness::call(const std::string& name, const std::string& args_json,
                         std::chrono::milliseconds timeout) {
  return lk::test::call(dispatcher, app, name, args_json, timeout);
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer must be writable and
  // then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "larkspan-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace lk::test
