/*
 * Answers the page's "plugin:" commands for one window. The two window commands must pass the
 * label check and then act on the GtkWindow directly. The three notification commands are answered
 * only when the plugin was enabled, and any other name is refused. Every path calls respond once;
 * notify calls it later, from the completion callback of the desktop notification.
 */
#include "platform/shell/shell_commands.h"

#include "platform/shell/notifications.h"

namespace lk::platform {

namespace {

// The window commands act on the calling window, which must be "main".
Status check_window_label(const nlohmann::json& args) {
  // A missing, null or non-object label counts as the calling window, so {} and {"label":null}
  // both pass; only a label other than the string "main" fails.
  if (!args.is_object() || !args.contains("label") || args["label"].is_null()) return {};
  if (args["label"].is_string() && args["label"].get<std::string>() == "main") return {};
  return fail("window not found");
}

void start_dragging(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// Missing or non-string values give an empty string, so a notification without a title or body is
// still sent.
std::string text_option(const nlohmann::json& options, const char* key) {
  if (!options.is_object() || !options.contains(key) || !options[key].is_string()) return {};
  return options[key].get<std::string>();
}

}  // namespace

void run_shell_command(GtkWindow* window, bool notifications, const std::string& name,
                       const nlohmann::json& args, const Responder& respond) {
  if (name == "plugin:window|start_dragging" || name == "plugin:window|toggle_maximize") {
    if (auto label = check_window_label(args); !label) {
      respond(std::move(label).take_error());
      return;
    }
    if (name == "plugin:window|start_dragging") {
      start_dragging(window);
    } else {
      toggle_maximize(window);
    }
    respond(json_null());
    return;
  }
  if (notifications) {
    if (name == "plugin:notification|is_permission_granted") {
      // Both permission answers are fixed JSON texts; the desktop is not asked.
      respond(JsonText{"true"});
      return;
    }
    if (name == "plugin:notification|request_permission") {
      respond(JsonText{"\"granted\""});
      return;
    }
    if (name == "plugin:notification|notify") {
      const nlohmann::json options =
          args.is_object() && args.contains("options") ? args["options"] : nlohmann::json();
      // respond is captured by copy, so the callback keeps its own responder and can answer after
      // this function has returned.
      send_desktop_notification(text_option(options, "title"), text_option(options, "body"),
                                [respond](Status status) {
                                  if (status) {
                                    respond(json_null());
                                  } else {
                                    respond(std::move(status).take_error());
                                  }
                                });
      return;
    }
  }
  // Reached by every unknown name, and by the notification names when the plugin is off, e.g.
  // "Command plugin:notification|notify not allowed".
  respond(fail("Command " + name + " not allowed"));
}

}  // namespace lk::platform
