/*
 * Keeps commands in buckets by name length and runs calls against them. dispatch answers unknown
 * names itself, and invoke picks the path by kind. Sync commands run on the calling thread, where
 * any exception ends the process. Async commands run in a runtime task that reads the arguments
 * and hands the body to a blocking job; there an exception becomes a panic answer.
 */
#include "app/dispatcher.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace lk {

void CommandTable::add(Command command) {
  // Lengths 1 to 32 index the 33 buckets directly, so bucket 0 stays empty.
  if (command.name.empty() || command.name.size() > kMaxName) {
    throw std::invalid_argument("command name length out of range");
  }
  by_length_[command.name.size()].push_back(std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  if (name.empty() || name.size() > kMaxName) return nullptr;
  for (const Command& command : by_length_[name.size()]) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Names come out grouped by length, shortest first, in registration order within each length.
std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> out;
  for (const auto& bucket : by_length_) {
    for (const Command& command : bucket) out.push_back(command.name);
  }
  return out;
}

Command sync_command(std::string_view name,
                     std::function<Result<Body>(AppHandle&, const Args&)> prepare) {
  return Command{name, Command::Kind::sync, std::move(prepare), {}};
}

Command async_command(std::string_view name,
                      std::function<Result<Body>(AppHandle&, const Args&)> prepare) {
  return Command{name, Command::Kind::async, std::move(prepare), {}};
}

std::string panic_text(std::uint64_t task, const char* message) {
  std::string text = "task " + std::to_string(task) + " panicked";
  if (message != nullptr) text.append(" with message ").append(message);
  return text;
}

void fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  // Standard output is flushed first because _exit skips the normal flushing of buffered text.
  std::fflush(stdout);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(101);
}

bool Dispatcher::invoke(Call call) {
  const Command* command = table_.find(call.name);
  if (command == nullptr) return false;
  if (command->kind == Command::Kind::sync) {
    run_sync(*command, std::move(call));
  } else {
    run_async(*command, std::move(call));
  }
  return true;
}

void Dispatcher::dispatch(Call call) {
  // The name and responder are copied before the call is moved into invoke, so an unknown name can
  // still be answered.
  std::string name = call.name;
  Responder respond = call.respond;
  if (!invoke(std::move(call))) respond(fail("Command " + name + " not found"));
}

void Dispatcher::run_sync(const Command& command, Call call) {
  // A broken invariant here is fatal: this is the window's event-loop thread.
  try {
    // A missing argument object becomes a null pointer, which makes every Args lookup fail as a
    // bytes payload.
    const nlohmann::json* object = call.args ? &*call.args : nullptr;
    Args args(command.name, object);
    auto body = command.prepare(call.app, args);
    if (!body) {
      call.respond(std::move(body).take_error());
      return;
    }
    call.respond((*body)());
  } catch (const std::exception& e) {
    fatal(std::string("thread 'main' panicked: ") + e.what());
  } catch (...) {
    fatal("thread 'main' panicked");
  }
}

void Dispatcher::run_async(const Command& command, Call call) {
  if (command.on_dispatch) {
    const nlohmann::json* object = call.args ? &*call.args : nullptr;
    command.on_dispatch(call.app, Args(command.name, object));
  }
  // The task owns the call from here on.
  auto shared = std::make_shared<Call>(std::move(call));
  // The task captures the runtime by reference and the command by pointer, so the runtime and the
  // table must outlive every task.
  Runtime& runtime = runtime_;
  const Command* cmd = &command;
  runtime_.spawn_task([shared, &runtime, cmd](std::uint64_t task_id) {
    auto answer_panic = [shared, task_id](const char* message) {
      shared->respond(fail(panic_text(task_id, message)));
    };
    try {
      const nlohmann::json* object = shared->args ? &*shared->args : nullptr;
      Args args(cmd->name, object);
      auto body = cmd->prepare(shared->app, args);
      if (!body) {
        shared->respond(std::move(body).take_error());
        return;
      }
      // The body runs as a separate blocking job, off the task's worker. Exceptions thrown from
      // the body are answered by that job's own handlers.
      runtime.spawn_blocking([answer_panic, shared, job = std::move(body).value()]() {
        try {
          shared->respond(job());
        } catch (const std::exception& e) {
          answer_panic(e.what());
        } catch (...) {
          answer_panic(nullptr);
        }
      });
    } catch (const std::exception& e) {
      answer_panic(e.what());
    } catch (...) {
      answer_panic(nullptr);
    }
  });
}

}  // namespace lk
