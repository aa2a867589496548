/*
 * Builds and runs the GTK window that hosts the web view. ShellBuilder::build checks its inputs,
 * initialises GTK, and picks the start URI and the allowed origin; when needed, it also registers
 * the app scheme and enables automation. Shell::run then queues create_window at high priority and
 * enters gtk_main. Shell::Impl owns what the window's callbacks point into, namely the main queue,
 * the origin string and the bridge, so it must outlive the loop.
 */
#include "platform/shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/shell/bridge.h"
#include "platform/shell/main_queue.h"
#include "platform/shell/origin.h"
#include "platform/shell/scheme.h"

namespace lk::platform {

namespace {

// The window "main" with its view and bridge.
struct MainWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // This is optional because the Bridge needs the view, which exists only after create_window has
  // run.
  std::optional<Bridge> bridge;
};

}  // namespace

struct Shell::Impl {
  AppConfig config;
  ShellOptions options;
  bool notifications = false;
  Dispatcher* dispatcher = nullptr;
  WebKitWebContext* context = nullptr;
  MainQueue queue;
  std::string origin;
  std::string start_uri;
  MainWindow main;

  Impl(const AppConfig& config_in, ShellOptions options_in, bool notifications_in,
       Dispatcher& dispatcher_in)
      : config(config_in),
        options(options_in),
        notifications(notifications_in),
        dispatcher(&dispatcher_in) {}

  void create_window();
};

namespace {

void set_background(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
  // Example: channels (30, 30, 30, 255) give 30/255.0 ≈ 0.118 per colour for WebKit, and "rgba(30,
  // 30, 30, 1.000)" in the window's CSS.
  const GdkRGBA colour{config.background_red / 255.0, config.background_green / 255.0,
                       config.background_blue / 255.0, config.background_alpha / 255.0};
  webkit_web_view_set_background_color(view, &colour);
  // The window itself too, so nothing white shows before the view draws.
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%d, %d, %d, %.3f); }",
                config.background_red, config.background_green, config.background_blue,
                config.background_alpha / 255.0);
  GObjectRef<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Navigation stays on the application's own origin; new windows are never
// opened (links go through open_external).
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
  const auto* origin = static_cast<const std::string*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && same_origin(uri, *origin)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  // Other decisions, such as responses, keep WebKit's default handling.
  return FALSE;
}

WebKitSettings* view_settings(const ShellOptions& options) {
  WebKitSettings* settings = webkit_settings_new();
  if (options.automation) {
    // Composited frames come out black in WebDriver screenshots.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  return settings;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  impl->create_window();
  // Returns the existing view if the idle callback has already created the window.
  return impl->main.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->config.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), impl);
}

}  // namespace

void Shell::Impl::create_window() {
  // Both the idle callback in run and WebDriver's create-web-view can call this; a second call
  // changes nothing.
  if (main.window != nullptr) return;
  const WindowConfig& wc = config.window;
  main.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(main.window, wc.title.c_str());
  gtk_window_set_default_size(main.window, wc.width, wc.height);
  GdkGeometry geometry{};
  geometry.min_width = wc.min_width;
  geometry.min_height = wc.min_height;
  // Only the minimum size is hinted; the default size above is not a constraint.
  gtk_window_set_geometry_hints(main.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);

  GObjectRef<WebKitSettings> settings(view_settings(options));
  GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  main.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                           settings.get(), "user-content-manager", content.get(),
                                           "is-controlled-by-automation",
                                           options.automation ? TRUE : FALSE, nullptr));
  set_background(main.window, main.view, wc);
  // The bridge is built after the view exists and before the page loads, so its message handler is
  // registered before any script runs.
  main.bridge.emplace(main.view, main.window, *dispatcher, queue, origin, notifications);
  // decide_policy keeps a pointer to origin, which lives in this Impl.
  g_signal_connect(main.view, "decide-policy", G_CALLBACK(decide_policy), &origin);
  if (options.automation) {
    // WebDriver closes its window through the view.
    g_signal_connect_swapped(main.view, "close", G_CALLBACK(gtk_widget_destroy), main.window);
  }
  // Closing the window ends gtk_main, and so run returns.
  g_signal_connect(main.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(main.window), GTK_WIDGET(main.view));
  webkit_web_view_load_uri(main.view, start_uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(main.window));
  gtk_widget_grab_focus(GTK_WIDGET(main.view));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

void Shell::run() {
  // The window comes when the loop is ready, as the first thing it does.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->create_window();
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  // Blocks until gtk_main_quit is called from the window's destroy signal.
  gtk_main();
}

ShellBuilder& ShellBuilder::notifications() {
  notifications_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(Dispatcher& dispatcher) {
  dispatcher_ = &dispatcher;
  return *this;
}

Result<std::unique_ptr<Shell>> ShellBuilder::build(const AppConfig& config, ShellOptions options) {
  // This is checked before GTK is touched, so a missing handler fails without needing a display.
  if (dispatcher_ == nullptr) return fail("no command handler installed");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open display");
  // The Impl lives on the heap, so the pointers handed to GLib callbacks stay valid when ownership
  // moves into Shell.
  auto impl = std::make_unique<Shell::Impl>(config, options, notifications_, *dispatcher_);
  impl->context = webkit_web_context_get_default();
  // With a dev URL, the page and the origin are the same URL, so commands and navigation are
  // accepted only from that server's scheme, host and port.
  if (config.dev_url) {
    impl->start_uri = *config.dev_url;
    impl->origin = *config.dev_url;
  } else {
    // The scheme is registered before any view exists, as register_app_scheme requires.
    register_app_scheme(impl->context, config.files);
    impl->origin = kAppOrigin;
    impl->start_uri = std::string(kAppOrigin) + "/" + config.window.start_page;
  }
  if (options.automation) {
    // Before any view exists, or WebDriver cannot drive it.
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(on_automation_started),
                     impl.get());
  }
  return std::make_unique<Shell>(std::move(impl));
}

}  // namespace lk::platform
