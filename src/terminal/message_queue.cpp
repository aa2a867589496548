/*
 * A queue with one sending end and one receiving end, which share one state object through
 * shared_ptr; the queue and the flags change only under its mutex. send appends a message and
 * raises the eventfd. try_take removes the oldest message and lowers the eventfd once nothing is
 * left to report. Each end's teardown clears its alive flag so the other end notices. The raised
 * flag keeps the eventfd counter at zero or one, so a single read always clears it.
 */
#include "terminal/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>

#include "app/os_error.h"

namespace lk {

namespace detail {

struct TerminalQueueState {
  explicit TerminalQueueState(int fd) : wake_fd(fd) {}
  // The last end to go closes the descriptor, and copying is deleted so that it is closed only
  // once.
  ~TerminalQueueState() { ::close(wake_fd); }
  TerminalQueueState(const TerminalQueueState&) = delete;
  TerminalQueueState& operator=(const TerminalQueueState&) = delete;

  // Keeps the descriptor readable exactly while there is something to take.
  // Called with the mutex held.
  void raise() {
    if (raised) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
    raised = true;
  }
  void lower() {
    if (!raised) return;
    std::uint64_t count = 0;
    (void)!::read(wake_fd, &count, sizeof count);
    raised = false;
  }

  const int wake_fd;
  std::mutex mutex;
  std::deque<TerminalMsg> messages;
  bool sender_alive = true;
  bool receiver_alive = true;
  bool raised = false;
};

}  // namespace detail

TerminalSender::TerminalSender(std::shared_ptr<detail::TerminalQueueState> state)
    : state_(std::move(state)) {}

TerminalSender::~TerminalSender() { disconnect(); }

TerminalSender& TerminalSender::operator=(TerminalSender&& other) noexcept {
  if (this != &other) {
    // The old queue is disconnected first, so its receiver learns that its sender is gone.
    disconnect();
    state_ = std::move(other.state_);
  }
  return *this;
}

void TerminalSender::disconnect() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->raise();
  }
  // The reset waits until the lock is released: if this end was the last owner, the mutex is
  // destroyed along with the state.
  state_.reset();
}

bool TerminalSender::send(TerminalMsg message) {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->messages.push_back(std::move(message));
  state_->raise();
  return true;
}

TerminalReceiver::TerminalReceiver(std::shared_ptr<detail::TerminalQueueState> state)
    : state_(std::move(state)) {}

TerminalReceiver::~TerminalReceiver() {
  if (!state_) return;
  // The messages are swapped out under the lock and destroyed after it, so they are freed without
  // holding the mutex.
  std::deque<TerminalMsg> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->messages);
  }
}

TerminalTake TerminalReceiver::try_take() {
  std::lock_guard lock(state_->mutex);
  if (!state_->messages.empty()) {
    TerminalTake take{TerminalTake::State::message, std::move(state_->messages.front())};
    state_->messages.pop_front();
    // The eventfd stays raised once the sender is gone, so the next try_take can report
    // disconnected. With two messages queued and no sender, the takes give message, message, then
    // disconnected.
    if (state_->messages.empty() && state_->sender_alive) state_->lower();
    return take;
  }
  if (!state_->sender_alive) return TerminalTake{TerminalTake::State::disconnected, {}};
  state_->lower();
  return TerminalTake{TerminalTake::State::empty, {}};
}

int TerminalReceiver::wake_fd() const { return state_->wake_fd; }

Result<TerminalQueue> make_terminal_queue() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return fail("could not create the terminal's wake-up descriptor: " + os_error_text(err));
  }
  auto state = std::make_shared<detail::TerminalQueueState>(fd);
  return TerminalQueue{TerminalSender(state), TerminalReceiver(state)};
}

}  // namespace lk
