// The message queue between the terminal commands and one terminal thread:
// unbounded, first in first out, one sending end and one receiving end.
// Sending never blocks. The receiving end also offers a file descriptor that
// is readable exactly while something is waiting for it (a message, or the
// news that the sending end is gone), so the thread can poll it together with
// its socket instead of waking up on a timer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/result.h"

namespace lk {

// One message to a terminal thread.
struct TerminalMsg {
  // Text for the shell's input, written as its UTF-8 bytes.
  struct Data {
    std::string text;
  };
  // A new window size.
  struct Resize {
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
  };
  // A request to end the shell.
  struct Close {};

  std::variant<Data, Resize, Close> kind;
};

namespace detail {
struct TerminalQueueState;
}

// The sending end. Destroying it disconnects the queue; messages already
// queued are still delivered first.
class TerminalSender {
 public:
  explicit TerminalSender(std::shared_ptr<detail::TerminalQueueState> state);
  ~TerminalSender();
  TerminalSender(TerminalSender&&) noexcept = default;
  TerminalSender& operator=(TerminalSender&&) noexcept;
  TerminalSender(const TerminalSender&) = delete;
  TerminalSender& operator=(const TerminalSender&) = delete;

  // False only when the receiving end no longer exists.
  bool send(TerminalMsg message);

 private:
  void disconnect();
  std::shared_ptr<detail::TerminalQueueState> state_;
};

// What a non-blocking take found.
struct TerminalTake {
  enum class State { message, empty, disconnected };
  State state = State::empty;
  std::optional<TerminalMsg> message;  // set for State::message
};

// The receiving end. Destroying it makes later sends fail and drops what is
// still queued.
class TerminalReceiver {
 public:
  explicit TerminalReceiver(std::shared_ptr<detail::TerminalQueueState> state);
  ~TerminalReceiver();
  TerminalReceiver(TerminalReceiver&&) noexcept = default;
  TerminalReceiver& operator=(TerminalReceiver&&) = delete;
  TerminalReceiver(const TerminalReceiver&) = delete;
  TerminalReceiver& operator=(const TerminalReceiver&) = delete;

  // The oldest message, "empty", or "disconnected" once the queue is drained
  // and the sending end is gone.
  TerminalTake try_take();

  // Readable while try_take would not answer "empty".
  int wake_fd() const;

 private:
  std::shared_ptr<detail::TerminalQueueState> state_;
};

struct TerminalQueue {
  TerminalSender sender;
  TerminalReceiver receiver;
};

// Fails only when the system refuses the wake-up descriptor.
Result<TerminalQueue> make_terminal_queue();

}  // namespace lk
