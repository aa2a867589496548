/*
 * Opens a URI with the desktop's default handler through GIO, and turns a failure into an error
 * status carrying GIO's message.
 */
#include "platform/shell/launcher.h"

#include <gio/gio.h>

namespace lk::platform {

Status launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "the URL could not be opened";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  return {};
}

}  // namespace lk::platform
