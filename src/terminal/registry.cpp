#include "terminal/registry.h"

#include <functional>
#include <mutex>
#include <unordered_map>

#include "terminal/events.h"

namespace lk {

namespace {

// Lets the map be searched with a string_view without building a string.
struct SessionHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};

struct Terminals {
  std::mutex mutex;
  std::unordered_map<std::string, TerminalEntry, SessionHash, std::equal_to<>> entries;
};

// TERMINALS, created on first use and kept for the life of the process.
Terminals& terminals() {
  static Terminals registry;
  return registry;
}

}  // namespace

std::uint64_t take_terminal_generation() {
  return TERMINAL_GENERATION.fetch_add(1, std::memory_order_seq_cst);
}

void insert_terminal(const std::string& session_id, TerminalEntry entry) {
  auto& registry = terminals();
  std::lock_guard lock(registry.mutex);
  // A replaced entry is destroyed here, under the lock: its thread's queue
  // reports "disconnected" once drained.
  registry.entries.insert_or_assign(session_id, std::move(entry));
}

bool send_to_terminal(std::string_view session_id, TerminalMsg message) {
  auto& registry = terminals();
  std::lock_guard lock(registry.mutex);
  auto it = registry.entries.find(session_id);
  return it != registry.entries.end() && it->second.sender.send(std::move(message));
}

std::optional<std::uint64_t> terminal_generation(std::string_view session_id) {
  auto& registry = terminals();
  std::lock_guard lock(registry.mutex);
  auto it = registry.entries.find(session_id);
  if (it == registry.entries.end()) return std::nullopt;
  return it->second.generation;
}

bool release_terminal(std::string_view session_id, std::uint64_t generation) {
  auto& registry = terminals();
  std::lock_guard lock(registry.mutex);
  auto it = registry.entries.find(session_id);
  if (it == registry.entries.end() || it->second.generation != generation) return false;
  registry.entries.erase(it);
  return true;
}

void finish_terminal(AppHandle& app, std::string_view session_id, std::uint64_t generation,
                     std::string_view reason, std::string last_output) {
  if (!release_terminal(session_id, generation)) return;
  if (!last_output.empty()) emit_terminal_output(app, session_id, std::move(last_output));
  emit_terminal_closed(app, session_id, reason);
}

}  // namespace lk
