// The registry without any connection: who may end a terminal, and what a
// replaced terminal's queue still delivers. Session ids are unique per test
// because the registry lives for the whole process.
#include "terminal/registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_app.h"

namespace lk {
namespace {

TerminalReceiver insert_entry(const std::string& session, std::uint64_t generation) {
  auto queue = make_terminal_queue();
  EXPECT_TRUE(queue.ok()) << queue.error();
  insert_terminal(session, TerminalEntry{generation, std::move(queue->sender)});
  return std::move(queue->receiver);
}

TEST(TerminalRegistry, FinishTerminalReportsOnlyTheEndOfItsOwnEntry) {
  struct Case {
    const char* session;
    std::optional<std::uint64_t> entry;  // the generation in the registry, if any
    std::uint64_t caller;
    bool reported;
    std::optional<std::uint64_t> entry_after;
  };
  const Case cases[] = {
      {"finish-own", 7, 7, true, std::nullopt},
      {"finish-other", 8, 7, false, 8},
      // Only a replaced terminal finds no entry: the newer one has ended and
      // reported already, so a second report would be a stale one.
      {"finish-none", std::nullopt, 7, false, std::nullopt},
  };
  for (const auto& c : cases) {
    test::TestApp app;
    std::optional<TerminalReceiver> receiver;
    if (c.entry) receiver.emplace(insert_entry(c.session, *c.entry));

    finish_terminal(app, c.session, c.caller, "shell exited", "last words");

    EXPECT_EQ(terminal_generation(c.session), c.entry_after) << c.session;
    auto events = app.events();
    if (c.reported) {
      ASSERT_EQ(events.size(), 2u) << c.session;
      EXPECT_EQ(events[0].name, "terminal-output");
      EXPECT_EQ(events[0].payload,
                R"({"sessionId":")" + std::string(c.session) + R"(","chunk":"last words"})");
      EXPECT_EQ(events[1].name, "terminal-closed");
      EXPECT_EQ(events[1].payload,
                R"({"sessionId":")" + std::string(c.session) + R"(","reason":"shell exited"})");
    } else {
      EXPECT_TRUE(events.empty()) << c.session;
    }
  }
}

TEST(TerminalRegistry, ReplacedEntryDrainsItsMessagesThenDisconnects) {
  auto old_receiver = insert_entry("replaced", 1);
  ASSERT_TRUE(send_to_terminal("replaced", TerminalMsg{TerminalMsg::Data{"typed early"}}));
  ASSERT_TRUE(send_to_terminal("replaced", TerminalMsg{TerminalMsg::Resize{100, 30}}));

  auto new_receiver = insert_entry("replaced", 2);
  ASSERT_TRUE(send_to_terminal("replaced", TerminalMsg{TerminalMsg::Close{}}));

  auto first = old_receiver.try_take();
  ASSERT_EQ(first.state, TerminalTake::State::message);
  EXPECT_EQ(std::get<TerminalMsg::Data>(first.message->kind).text, "typed early");
  auto second = old_receiver.try_take();
  ASSERT_EQ(second.state, TerminalTake::State::message);
  EXPECT_EQ(std::get<TerminalMsg::Resize>(second.message->kind).cols, 100u);
  EXPECT_EQ(old_receiver.try_take().state, TerminalTake::State::disconnected);

  // The newer terminal got what was sent after the replacement, and only that.
  auto newest = new_receiver.try_take();
  ASSERT_EQ(newest.state, TerminalTake::State::message);
  EXPECT_TRUE(std::holds_alternative<TerminalMsg::Close>(newest.message->kind));
  EXPECT_EQ(new_receiver.try_take().state, TerminalTake::State::empty);
  EXPECT_EQ(terminal_generation("replaced"), 2u);
}

TEST(TerminalRegistry, SendFailsWithoutEntryOrWithADeadThread) {
  EXPECT_FALSE(send_to_terminal("never-opened", TerminalMsg{TerminalMsg::Data{"x"}}));
  {
    auto receiver = insert_entry("dead-thread", 3);
    EXPECT_TRUE(send_to_terminal("dead-thread", TerminalMsg{TerminalMsg::Data{"x"}}));
  }
  // A thread that died without reporting leaves its entry with a dead queue.
  EXPECT_FALSE(send_to_terminal("dead-thread", TerminalMsg{TerminalMsg::Data{"y"}}));
  EXPECT_EQ(terminal_generation("dead-thread"), 3u);
}

}  // namespace
}  // namespace lk
