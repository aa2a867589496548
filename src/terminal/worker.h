// terminal_worker: the body of one terminal's own thread. It connects, asks
// for a PTY and the user's shell, then serves the channel until it ends:
// input, size changes and close requests from its queue go out first, and
// whatever the shell prints comes back as `terminal-output` events. It ends
// with one `terminal-closed` (through finish_terminal), or silently when its
// entry was replaced by a newer terminal of the same session.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_handle.h"
#include "store/records/records.h"
#include "terminal/message_queue.h"

namespace lk {

// What the thread is given; it owns all of it.
struct TerminalStart {
  AppHandle* app = nullptr;  // outlives every terminal thread
  TerminalReceiver receiver;
  std::string session_id;
  ConnectionParams params;
  std::uint64_t generation = 0;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};

// Never throws: whatever goes wrong ends this terminal with a reason.
void terminal_worker(TerminalStart start) noexcept;

}  // namespace lk
