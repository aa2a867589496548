// The two events of a terminal: `terminal-output` (one read of the shell's
// output, as text) and `terminal-closed` (the terminal's end, always last).
#pragma once

#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "json/record.h"

namespace lk {

struct TerminalOutput {
  std::string sessionId;
  std::string chunk;
};

struct TerminalClosed {
  std::string sessionId;
  std::string reason;
};

// Emitting never fails the terminal: what the window does with an event is
// not the thread's concern.
void emit_terminal_output(AppHandle& app, std::string_view session_id, std::string chunk);
void emit_terminal_closed(AppHandle& app, std::string_view session_id, std::string_view reason);

// The chunk that shows `text` on a line of its own in red.
std::string red_line_around(std::string_view text);

}  // namespace lk

template <>
struct lk::json::Record<lk::TerminalOutput> {
  static constexpr std::string_view name = "TerminalOutput";
  static auto fields() {
    return std::tuple{required("sessionId", &TerminalOutput::sessionId),
                      required("chunk", &TerminalOutput::chunk)};
  }
};

template <>
struct lk::json::Record<lk::TerminalClosed> {
  static constexpr std::string_view name = "TerminalClosed";
  static auto fields() {
    return std::tuple{required("sessionId", &TerminalClosed::sessionId),
                      required("reason", &TerminalClosed::reason)};
  }
};
