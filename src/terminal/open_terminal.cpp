#include "terminal/open_terminal.h"

#include <system_error>
#include <thread>

#include "terminal/registry.h"
#include "terminal/worker.h"

namespace lk {

Result<std::uint64_t> open_terminal(AppHandle& app, const std::string& session_id,
                                    ConnectionParams params, std::uint32_t cols,
                                    std::uint32_t rows) {
  TerminalQueue queue = LK_TRY(make_terminal_queue());
  const std::uint64_t generation = take_terminal_generation();
  // The entry goes in before the thread starts, so the thread always finds
  // it in place (unless a later open replaced it) when it ends.
  insert_terminal(session_id, TerminalEntry{generation, std::move(queue.sender)});
  try {
    std::thread(terminal_worker, TerminalStart{&app, std::move(queue.receiver), session_id,
                                               std::move(params), generation, cols, rows})
        .detach();
  } catch (const std::system_error& e) {
    release_terminal(session_id, generation);
    return fail(std::string("could not start the terminal thread: ") + e.what());
  }
  return generation;
}

}  // namespace lk
