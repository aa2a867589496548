// The real shell and the real embedded page, with a command table made for
// the test: one job that emits many events before it answers, and commands
// that send a given text back as an event and as the answer. Started by
// WebKitWebDriver (see page.test.mjs).
#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/runtime.h"
#include "platform/shell/embedded_files.h"
#include "platform/shell/shell.h"

namespace {

using namespace lk;

// The text goes out as an event payload and comes back as the answer.
Result<Body> echo(AppHandle& app, const Args& args) {
  auto text = LK_TRY(args.string("text"));
  return Body([&app, text]() -> Answer {
    app.emit("echo", JsonText{nlohmann::json{{"text", text}}.dump()});
    return JsonText{nlohmann::json(text).dump()};
  });
}

CommandTable page_test_table() {
  CommandTable table;
  table.add(async_command("emit_many", [](AppHandle& app, const Args& args) -> Result<Body> {
    auto count = LK_TRY(args.u32("count"));
    return Body([&app, count]() -> Answer {
      for (std::uint32_t i = 0; i < count; ++i) {
        app.emit("numbered", JsonText{nlohmann::json{{"n", i}}.dump()});
      }
      return JsonText{std::to_string(count)};
    });
  }));
  table.add(async_command("echo_async", echo));
  table.add(sync_command("echo_sync", echo));
  return table;
}

}  // namespace

int main() {
  Runtime runtime;
  Dispatcher dispatcher(page_test_table(), runtime);
  platform::ShellBuilder builder;
  builder.invoke_handler(dispatcher);
  auto shell = builder.build(create_context(platform::embedded_files()),
                             platform::ShellOptions{.automation = true});
  if (!shell) fatal(shell.error());
  (*shell)->run();
  return 0;
}
