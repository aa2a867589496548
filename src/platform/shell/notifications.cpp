/*
 * Shows a desktop notification asynchronously: it fetches the session bus, makes a Notify call,
 * and reports failure or success through done at each step. A heap Pending carries the callback
 * and the repaired title and body through both steps. Each callback takes ownership with
 * unique_ptr and hands it on by release only when it starts the next step.
 */
#include "platform/shell/notifications.h"

#include <gio/gio.h>

#include <memory>

#include "platform/shell/gobject_ref.h"

namespace lk::platform {

namespace {

// The server may take its time; a notification is not worth a longer wait.
constexpr int kCallTimeoutMs = 5000;

struct Pending {
  std::function<void(Status)> done;
  std::string title;
  std::string body;
};

std::string valid_utf8(const std::string& text) {
  GCharsRef valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  // Invalid byte sequences are replaced, because GVariant strings must be UTF-8.
  return valid.get();
}

Error notification_error(GError* error) {
  // Takes ownership of error and frees it after its message has been copied.
  GErrorRef owned(error);
  return fail(std::string("could not show the notification: ") + owned.get()->message);
}

void notify_finished(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr) {
    pending->done(notification_error(error));
    return;
  }
  g_variant_unref(reply);
  pending->done(Status{});
}

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GObjectRef<GDBusConnection> bus(g_bus_get_finish(result, &error));
  if (!bus) {
    pending->done(notification_error(error));
    return;
  }
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  GVariant* params = g_variant_new("(susssasa{sv}i)", "larkspan", 0u, "", pending->title.c_str(),
                                   pending->body.c_str(), nullptr, nullptr, -1);
  g_dbus_connection_call(bus.get(), "org.freedesktop.Notifications",
                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                         "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         kCallTimeoutMs, nullptr, notify_finished, pending.release());
}

}  // namespace

void send_desktop_notification(const std::string& title, const std::string& body,
                               std::function<void(Status)> done) {
  auto pending =
      std::make_unique<Pending>(Pending{std::move(done), valid_utf8(title), valid_utf8(body)});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, pending.release());
}

}  // namespace lk::platform
