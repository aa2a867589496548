// What the front end would have seen of one session's terminal: its output
// and its end, collected from the in-process event sink as the events arrive
// (each event is looked at once, so long outputs stay cheap to wait on).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_app.h"

namespace lk::test {

class Transcript {
 public:
  Transcript(const TestApp& app, std::string session_id)
      : app_(app), session_id_(std::move(session_id)) {}

  // Waits until the output holds `text` (from `from` on), or the terminal
  // has ended; true when the text is there.
  bool wait_output(std::string_view text, std::size_t from = 0,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits for `terminal-closed`.
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  const std::string& output() const { return output_; }
  const std::vector<std::string>& chunks() const { return chunks_; }
  const std::vector<std::string>& closed_reasons() const { return closed_; }
  // Outputs that arrived after a `terminal-closed` (there must be none).
  std::size_t output_after_close() const { return output_after_close_; }

 private:
  // Takes the events not looked at yet; called with the sink's lock held.
  void take(const std::vector<RecordedEvent>& events);

  const TestApp& app_;
  std::string session_id_;
  std::size_t seen_ = 0;
  std::string output_;
  std::vector<std::string> chunks_;
  std::vector<std::string> closed_;
  std::size_t output_after_close_ = 0;
};

}  // namespace lk::test
