// TERMINALS and TERMINAL_GENERATION: the open terminals of the process, keyed
// by the front end's session id, and the counter that numbers every open.
// The registry lock is held for one lookup, insert, send or removal only; no
// I/O and no event emission happens under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "terminal/message_queue.h"

namespace lk {

// The registry's value for one session workspace. Owning the sending end:
// removing or replacing the entry disconnects the terminal thread's queue.
struct TerminalEntry {
  std::uint64_t generation = 0;
  TerminalSender sender;
};

// Counts every open_terminal of the run; the value taken is the generation.
inline std::atomic<std::uint64_t> TERMINAL_GENERATION{0};

// The next generation (a fetch-and-add, taken outside the registry lock).
std::uint64_t take_terminal_generation();

// Inserts the entry, replacing (and so disconnecting) any earlier one of the
// same session.
void insert_terminal(const std::string& session_id, TerminalEntry entry);

// Sends on the session's entry. False when there is no entry or its thread's
// receiving end is gone.
bool send_to_terminal(std::string_view session_id, TerminalMsg message);

// The generation of the session's entry, if it has one.
std::optional<std::uint64_t> terminal_generation(std::string_view session_id);

// Removes the session's entry if it carries `generation`. True only then:
// the caller still owns its terminal and may report its end.
bool release_terminal(std::string_view session_id, std::uint64_t generation);

// How a terminal thread ends for any reason other than being replaced: takes
// its own entry out of the registry and, only if the entry was still its
// own, emits `last_output` (when not empty) as terminal output and then
// `terminal-closed` with `reason`. A thread whose entry was replaced, or
// replaced and already ended, stays silent, so the front end never sees a
// second end, or a stale error line in a newer shell's output.
void finish_terminal(AppHandle& app, std::string_view session_id, std::uint64_t generation,
                     std::string_view reason, std::string last_output = {});

}  // namespace lk
