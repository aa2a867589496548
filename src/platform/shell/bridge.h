// The IPC bridge between the page and the back end. The page posts
// {cmd, args} as JSON text to the script message handler "larkspan" and gets
// back an answer envelope; events reach it as calls of
// window.__larkspanEvent(name, payload), the payload passed as an argument of
// the call and never spliced into script text. Answers and events both travel
// through the main queue, so they reach the page in the order they were made.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

#include "app/dispatcher.h"
#include "platform/shell/gobject_ref.h"
#include "platform/shell/main_queue.h"
#include "platform/shell/window_app_handle.h"

namespace lk::platform {

inline constexpr const char* kMessageHandler = "larkspan";

class Bridge final : public EventSink {
 public:
  // `origin` is the only origin whose page may send commands. Registers the
  // handler on the view's user content manager.
  Bridge(WebKitWebView* view, GtkWindow* window, Dispatcher& dispatcher, MainQueue& queue,
         std::string origin, bool notifications);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void deliver_event(const std::string& name, const std::string& payload) override;

  AppHandle& app() { return app_; }

 private:
  struct PendingReply {
    GRef<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
    GObjectRef<JSCContext> context;
  };

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  // Main loop only: answers the call `id` with `envelope`.
  void send_reply(std::uint64_t id, const std::string& envelope);

  WebKitWebView* view_;
  GtkWindow* window_;
  Dispatcher& dispatcher_;
  WindowAppHandle app_;
  std::string origin_;
  bool notifications_;
  gulong handler_id_ = 0;
  // Calls waiting for their answer; touched on the main loop only, so no
  // WebKit object ever crosses to another thread.
  std::map<std::uint64_t, PendingReply> pending_;
  std::uint64_t next_id_ = 1;
};

}  // namespace lk::platform
