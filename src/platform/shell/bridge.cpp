/*
 * Connects the page's script messages to the command dispatcher and pushes back-end events into
 * the page. Each incoming message is checked against the allowed origin and parsed as {cmd, args},
 * and a malformed or foreign message is answered at once. An accepted message gets an id in
 * pending_ and a responder that later calls send_reply with that id. Shell commands are handed to
 * run_shell_command and all others to the dispatcher. Either way, the reply object and its
 * JavaScript context stay referenced until the answer is sent.
 */
#include "platform/shell/bridge.h"

#include <nlohmann/json.hpp>

#include "platform/shell/envelope.h"
#include "platform/shell/origin.h"
#include "platform/shell/shell_commands.h"

namespace lk::platform {

namespace {

// The page's receiver is optional: events sent before it is installed are
// dropped, like events nobody listens to.
constexpr const char* kEventCall =
    "const receive = window.__larkspanEvent;"
    "if (typeof receive === 'function') receive(name, payload);";

// GVariant strings must be UTF-8; a payload never carries other bytes, but a
// bad one must not take the event down with it.
GVariant* utf8_variant(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return g_variant_new_string(text.c_str());
  }
  GCharsRef valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return g_variant_new_string(valid.get());
}

// Answers in the message's own JavaScript context; it is used only for refusals, which never enter
// pending_.
void reply_now(JSCValue* message, WebKitScriptMessageReply* reply, const std::string& envelope) {
  GObjectRef<JSCValue> value(
      jsc_value_new_string(jsc_value_get_context(message), envelope.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace

Bridge::Bridge(WebKitWebView* view, GtkWindow* window, Dispatcher& dispatcher, MainQueue& queue,
               std::string origin, bool notifications)
    : view_(view),
      window_(window),
      dispatcher_(dispatcher),
      app_(queue, *this),
      origin_(std::move(origin)),
      notifications_(notifications) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  // The detail suffix limits the signal to messages posted to kMessageHandler.
  handler_id_ = g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                         nullptr);
}

Bridge::~Bridge() {
  // Disconnects before unregistering, the reverse of the constructor's order, so no message
  // reaches a destroyed Bridge.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  g_signal_handler_disconnect(content, handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(content, kMessageHandler);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Bridge*>(self)->handle(message, reply);
  return TRUE;  // answered now or later, always exactly once
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  const char* page = webkit_web_view_get_uri(view_);
  // The check uses the view's URI at the moment the message arrives, so a page that has navigated
  // away is refused, and so is a view with no URI.
  if (page == nullptr || !same_origin(page, origin_)) {
    reply_now(message, reply,
              answer_envelope(fail("commands are accepted only from the application's own page")));
    return;
  }
  nlohmann::json call = nullptr;
  if (jsc_value_is_string(message)) {
    GCharsRef text(jsc_value_to_string(message));
    // Parsing without exceptions yields a discarded value on bad JSON. That value fails the object
    // check below, just as a non-string message does.
    call = nlohmann::json::parse(text.get(), nullptr, false);
  }
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    reply_now(message, reply, answer_envelope(fail("malformed command message")));
    return;
  }
  std::string name = call["cmd"].get<std::string>();
  // A missing args field becomes an empty object, so the handler always receives a JSON value.
  nlohmann::json args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::object();

  // Ids only grow, so an id is not reused while an earlier call is still pending.
  const std::uint64_t id = next_id_++;
  // Extra references keep the reply and its context alive past this signal handler, until
  // send_reply answers and erases the entry.
  pending_.emplace(id,
                   PendingReply{GRef<WebKitScriptMessageReply, webkit_script_message_reply_unref>(
                                    webkit_script_message_reply_ref(reply)),
                                add_ref(jsc_value_get_context(message))});
  Responder respond =
      app_.responder([this, id](const std::string& envelope) { send_reply(id, envelope); });

  if (is_shell_command(name)) {
    run_shell_command(window_, notifications_, name, args, respond);
    return;
  }
  dispatcher_.dispatch(Call{std::move(name), std::move(args), app_, std::move(respond)});
}

void Bridge::send_reply(std::uint64_t id, const std::string& envelope) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // answered already: a responder is used once
  GObjectRef<JSCValue> value(jsc_value_new_string(it->second.context.get(), envelope.c_str()));
  webkit_script_message_reply_return_value(it->second.reply.get(), value.get());
  pending_.erase(it);
}

void Bridge::deliver_event(const std::string& name, const std::string& payload) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  // Both values become GVariant strings, repaired to UTF-8 when needed, and reach the script as
  // the variables name and payload.
  g_variant_builder_add(&arguments, "{sv}", "name", utf8_variant(name));
  g_variant_builder_add(&arguments, "{sv}", "payload", utf8_variant(payload));
  webkit_web_view_call_async_javascript_function(view_, kEventCall, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lk::platform
