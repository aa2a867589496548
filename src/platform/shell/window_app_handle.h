// The application handle for the real window: events go through the main
// queue to the page, the data folder is the per-user one, and URLs open in the
// desktop's default browser.
#pragma once

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "platform/shell/main_queue.h"

namespace lk::platform {

// Whoever hands events to the page; called on the main loop only.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver_event(const std::string& name, const std::string& payload) = 0;
};

class WindowAppHandle final : public AppHandle {
 public:
  WindowAppHandle(MainQueue& queue, EventSink& sink) : queue_(queue), sink_(sink) {}

  void emit(std::string_view event, JsonText payload) override;
  Result<std::filesystem::path> data_dir() override;
  Status open_url(const std::string& url) override;

  // A responder whose answer travels through the same queue as the events,
  // so every event emitted before the answer reaches the page first.
  // `send` runs on the main loop with the answer's envelope.
  Responder responder(std::function<void(const std::string& envelope)> send);

 private:
  MainQueue& queue_;
  EventSink& sink_;
};

}  // namespace lk::platform
