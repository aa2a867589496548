/*
 * Gathers one session's terminal output and close reasons from the app's recorded events, with
 * both waits calling take() from their wait_for predicates; seen_ advances so each event is read
 * once across all calls.
 */
#include "terminal/transcript.h"

namespace lk::test {

void Transcript::take(const std::vector<RecordedEvent>& events) {
  for (; seen_ < events.size(); ++seen_) {
    const RecordedEvent& event = events[seen_];
    if (event.name != "terminal-output" && event.name != "terminal-closed") continue;
    auto payload = event.json();
    if (payload.value("sessionId", "") != session_id_) continue;
    if (event.name == "terminal-closed") {
      closed_.push_back(payload.value("reason", ""));
      continue;
    }
    // Counts chunks that arrive after any close.
    if (!closed_.empty()) ++output_after_close_;
    chunks_.push_back(payload.value("chunk", ""));
    output_ += chunks_.back();
  }
}

bool Transcript::wait_output(std::string_view text, std::size_t from,
                             std::chrono::milliseconds timeout) {
  // Only the part that arrived since the last look can newly hold the text.
  std::size_t search_from = from;
  bool found = false;
  app_.wait_for(
      [&](const std::vector<RecordedEvent>& events) {
        take(events);
        if (output_.find(text, search_from) != std::string::npos) {
          found = true;
          return true;
        }
        if (output_.size() > text.size()) {
          // Keeps the last text.size() characters searchable so a match split across chunks is
          // found; with 10 characters held and a 4-character text, the next search starts at 6.
          search_from = std::max(search_from, output_.size() - text.size());
        }
        // A close ends the wait even without a match.
        return !closed_.empty();
      },
      timeout);
  // Uses found, since a close also ends wait_for.
  return found;
}

bool Transcript::wait_closed(std::chrono::milliseconds timeout) {
  return app_.wait_for(
      [&](const std::vector<RecordedEvent>& events) {
        take(events);
        return !closed_.empty();
      },
      timeout);
}

}  // namespace lk::test
