// The command table and the one command handler. A call is matched by name
// (exact, case-sensitive), its arguments are read in the command's order, and
// exactly one answer goes back through the call's responder: the body's JSON
// value or one error text.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/args.h"
#include "app/result.h"
#include "app/runtime.h"

namespace lk {

using Answer = Result<JsonText>;
// Called exactly once per call, from whichever thread finishes it.
using Responder = std::function<void(Answer)>;
// The command's work, with its arguments already read and moved into it.
using Body = std::function<Answer()>;

struct Command {
  enum class Kind { sync, async };

  std::string_view name;
  Kind kind = Kind::sync;
  // Reads the arguments in the command's order and gives the body to run, or
  // the first argument failure. Sync: on the delivering thread. Async: in the
  // command's task on a runtime worker thread.
  std::function<Result<Body>(AppHandle&, const Args&)> prepare;
  // Async only, optional: runs on the delivering thread as the call is
  // dispatched, before its task exists (argument failures are left to
  // `prepare`, which answers them).
  std::function<void(AppHandle&, const Args&)> on_dispatch;
};

class CommandTable {
 public:
  void add(Command command);
  // Matches by length first, then byte for byte within that length.
  const Command* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

 private:
  static constexpr std::size_t kMaxName = 32;
  std::array<std::vector<Command>, kMaxName + 1> by_length_;
};

struct Call {
  std::string name;
  // The argument object; empty when the call carried a raw bytes payload.
  std::optional<nlohmann::json> args;
  AppHandle& app;
  Responder respond;
};

class Dispatcher {
 public:
  Dispatcher(CommandTable table, Runtime& runtime) : table_(std::move(table)), runtime_(runtime) {}

  // Runs a call whose name is in the table and reports it handled; any other
  // name is not handled and nothing happens.
  bool invoke(Call call);

  // What the shell does with every call: invoke, or reject an unknown name
  // with "Command {} not found".
  void dispatch(Call call);

  const CommandTable& table() const { return table_; }

 private:
  void run_sync(const Command& command, Call call);
  void run_async(const Command& command, Call call);

  CommandTable table_;
  Runtime& runtime_;
};

// Small builders for the table.
Command sync_command(std::string_view name,
                     std::function<Result<Body>(AppHandle&, const Args&)> prepare);
Command async_command(std::string_view name,
                      std::function<Result<Body>(AppHandle&, const Args&)> prepare);

// The text of a job that ended abnormally.
std::string panic_text(std::uint64_t task, const char* message);

// Ends the process: one line on standard error, exit status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace lk
