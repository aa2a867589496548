/*
 * Sends terminal events to the window as JSON and swallows any exception, so the terminal thread
 * keeps running.
 */
#include "terminal/events.h"

namespace lk {

namespace {

template <class Payload>
void emit_ignoring_failure(AppHandle& app, std::string_view event, const Payload& payload) {
  try {
    app.emit(event, JsonText{json::write(payload)});
  } catch (...) {  // NOLINT(bugprone-empty-catch): a lost event must not end the terminal
  }
}

}  // namespace

void emit_terminal_output(AppHandle& app, std::string_view session_id, std::string chunk) {
  emit_ignoring_failure(app, "terminal-output",
                        TerminalOutput{std::string(session_id), std::move(chunk)});
}

void emit_terminal_closed(AppHandle& app, std::string_view session_id, std::string_view reason) {
  emit_ignoring_failure(app, "terminal-closed",
                        TerminalClosed{std::string(session_id), std::string(reason)});
}

std::string red_line_around(std::string_view text) {
  // Example: "lost" becomes \r\n, ESC[31m, lost, ESC[0m, \r\n; the leading CRLF starts a fresh
  // line and the reset keeps later output uncoloured.
  std::string line = "\r\n\x1b[31m";
  line.append(text).append("\x1b[0m\r\n");
  return line;
}

}  // namespace lk
