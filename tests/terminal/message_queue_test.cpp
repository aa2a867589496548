// The queue between the commands and a terminal thread: order, the three
// take results, and the wake-up descriptor the thread polls.
#include "terminal/message_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <optional>
#include <string>

namespace lk {
namespace {

// A zero time-out makes poll check once without blocking.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// "Data:x", "Resize:80x24", "Close", "empty" or "disconnected".
std::string describe(const TerminalTake& take) {
  // Only the message state carries a message, so empty and disconnected return before the variant
  // is read.
  switch (take.state) {
    case TerminalTake::State::empty:
      return "empty";
    case TerminalTake::State::disconnected:
      return "disconnected";
    case TerminalTake::State::message:
      break;
  }
  const auto& kind = take.message->kind;
  if (auto* data = std::get_if<TerminalMsg::Data>(&kind)) return "Data:" + data->text;
  if (auto* size = std::get_if<TerminalMsg::Resize>(&kind)) {
    return "Resize:" + std::to_string(size->cols) + "x" + std::to_string(size->rows);
  }
  // Any kind other than Data or Resize is described as Close.
  return "Close";
}

TEST(TerminalQueue, DeliversInOrderAndDisconnectsOnlyOnceDrained) {
  auto queue = make_terminal_queue();
  ASSERT_TRUE(queue.ok()) << queue.error();
  auto receiver = std::move(queue->receiver);
  // The sender sits in an optional so reset() can drop it mid-test, which is what disconnects the
  // receiver.
  std::optional<TerminalSender> sender(std::move(queue->sender));

  EXPECT_EQ(describe(receiver.try_take()), "empty");
  ASSERT_TRUE(sender->send(TerminalMsg{TerminalMsg::Data{"ls\r"}}));
  ASSERT_TRUE(sender->send(TerminalMsg{TerminalMsg::Resize{132, 50}}));
  ASSERT_TRUE(sender->send(TerminalMsg{TerminalMsg::Close{}}));
  // To the queue, Close is an ordinary message, so a Data sent after it is still queued and
  // delivered.
  ASSERT_TRUE(sender->send(TerminalMsg{TerminalMsg::Data{"after close"}}));
  sender.reset();

  // Messages already queued come out before disconnected, and every later take keeps answering
  // disconnected.
  for (const char* expected : {"Data:ls\r", "Resize:132x50", "Close", "Data:after close",
                               "disconnected", "disconnected"}) {
    EXPECT_EQ(describe(receiver.try_take()), expected);
  }
}

TEST(TerminalQueue, WakeDescriptorIsReadableExactlyWhileSomethingWaits) {
  auto queue = make_terminal_queue();
  ASSERT_TRUE(queue.ok()) << queue.error();
  auto receiver = std::move(queue->receiver);
  std::optional<TerminalSender> sender(std::move(queue->sender));
  const int fd = receiver.wake_fd();

  struct Step {
    const char* what;
    std::function<void()> act;
    bool readable_after;
  };
  // Readability follows what is pending: it stays readable after one of two messages is taken, and
  // once the sender is gone it stays readable even after a disconnected take, so a polling thread
  // keeps waking until it sees the disconnection.
  const Step steps[] = {
      {"fresh", [] {}, false},
      {"one sent", [&] { sender->send(TerminalMsg{TerminalMsg::Close{}}); }, true},
      {"taken", [&] { receiver.try_take(); }, false},
      {"empty take", [&] { receiver.try_take(); }, false},
      {"two sent",
       [&] {
         sender->send(TerminalMsg{TerminalMsg::Data{"a"}});
         sender->send(TerminalMsg{TerminalMsg::Data{"b"}});
       },
       true},
      {"one of two taken", [&] { receiver.try_take(); }, true},
      {"both taken", [&] { receiver.try_take(); }, false},
      {"sender gone", [&] { sender.reset(); }, true},
      {"disconnected taken", [&] { receiver.try_take(); }, true},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(readable(fd), step.readable_after) << step.what;
  }
}

TEST(TerminalQueue, SendFailsOnceTheReceivingEndIsGone) {
  auto queue = make_terminal_queue();
  ASSERT_TRUE(queue.ok()) << queue.error();
  auto sender = std::move(queue->sender);
  {
    auto receiver = std::move(queue->receiver);
    EXPECT_TRUE(sender.send(TerminalMsg{TerminalMsg::Data{"x"}}));
  }
  EXPECT_FALSE(sender.send(TerminalMsg{TerminalMsg::Data{"y"}}));
}

}  // namespace
}  // namespace lk
