// In-process stand-ins for the shell: an application handle that records
// events, and a way to call a command and wait for its one answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/dispatcher.h"

namespace lk::test {

struct RecordedEvent {
  std::string name;
  std::string payload;  // the JSON text as emitted
  nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

class TestApp : public AppHandle {
 public:
  explicit TestApp(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {}

  void emit(std::string_view event, JsonText payload) override;
  Result<std::filesystem::path> data_dir() override;
  Status open_url(const std::string& url) override;

  std::vector<RecordedEvent> events() const;
  // Events named `name` whose payload has `field` equal to `id`.
  std::vector<RecordedEvent> events_for(std::string_view name, std::string_view field,
                                        std::string_view id) const;
  // Waits until `pred(events())` holds or the time-out passes.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  void clear_events();

  std::vector<std::string> opened_urls;
  std::optional<std::string> open_url_error;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::filesystem::path data_dir_;
};

// One call's answer, as the front end would see it.
struct CallResult {
  bool ok = false;
  std::string value;  // JSON text when ok, else the error text
  nlohmann::json json() const { return nlohmann::json::parse(value); }
};

// Calls `name` with `args` (JSON text) and waits for the answer. The answer
// "Command {} not found" comes back for names that are not handled.
CallResult call(Dispatcher& dispatcher, AppHandle& app, const std::string& name,
                const std::string& args_json,
                std::chrono::milliseconds timeout = std::chrono::seconds(120));

// A dispatcher over the application's full command table.
struct Harness {
  Harness();
  explicit Harness(std::filesystem::path data_dir);
  CallResult call(const std::string& name, const std::string& args_json = "{}",
                  std::chrono::milliseconds timeout = std::chrono::seconds(120));
  TestApp app;  // outlives the runtime, whose jobs may still emit
  Runtime runtime;
  Dispatcher dispatcher;
};

// A fresh private folder under the system's temporary folder, removed by the
// destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lk::test
