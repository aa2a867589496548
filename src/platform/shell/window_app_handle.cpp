/*
 * Connects the app handle to the window. Emitted events and command answers are both posted to the
 * one main queue, so they reach the page in posting order; data_dir and open_url go to the
 * platform helpers.
 */
#include "platform/shell/window_app_handle.h"

#include "platform/paths/paths.h"
#include "platform/shell/envelope.h"
#include "platform/shell/launcher.h"

namespace lk::platform {

void WindowAppHandle::emit(std::string_view event, JsonText payload) {
  // The name and payload are moved or copied into the task, because the caller's string_view may
  // not outlive the posted work.
  queue_.post([sink = &sink_, name = std::string(event), text = std::move(payload.text)] {
    sink->deliver_event(name, text);
  });
}

Result<std::filesystem::path> WindowAppHandle::data_dir() { return app_data_dir_path(); }

Status WindowAppHandle::open_url(const std::string& url) { return launch_default_for_uri(url); }

Responder WindowAppHandle::responder(std::function<void(const std::string& envelope)> send) {
  return [queue = &queue_, send = std::move(send)](Answer answer) {
    // Written on the answering thread; only the hand-over waits for the loop.
    queue->post([send, envelope = answer_envelope(answer)] { send(envelope); });
  };
}

}  // namespace lk::platform
