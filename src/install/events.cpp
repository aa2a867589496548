/*
 * Builds the two install event payloads, serialises each to JSON and sends it under its event name
 * through the app handle. A progress line is one output event whose chunk ends in a newline.
 */
#include "install/events.h"

#include <utility>

namespace lk {

void emit_install_output(AppHandle& app, std::string_view session_id, std::string_view package_id,
                         std::string_view phase, std::string chunk) {
  InstallOutput payload{std::string(session_id), std::string(package_id), std::string(phase),
                        std::move(chunk)};
  app.emit("install-output", JsonText{json::write(payload)});
}

void emit_install_line(AppHandle& app, std::string_view session_id, std::string_view package_id,
                       std::string_view phase, std::string_view text) {
  std::string chunk(text);
  chunk.push_back('\n');
  emit_install_output(app, session_id, package_id, phase, std::move(chunk));
}

void emit_install_status(AppHandle& app, std::string_view session_id, std::string_view package_id,
                         std::string_view status, std::optional<std::string> detail) {
  // detail stays empty unless a caller passes one, so success statuses carry no detail key in the
  // JSON.
  InstallStatus payload{std::string(session_id), std::string(package_id), std::string(status),
                        std::move(detail)};
  app.emit("install-status", JsonText{json::write(payload)});
}

}  // namespace lk
