#include "app/startup.h"

#include <curl/curl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "app/commands.h"
#include "app/config_thread.h"
#include "app/runtime.h"
#include "platform/shell/embedded_files.h"
#include "platform/shell/shell.h"
#include "ssh/library.h"

namespace lk {

StartOptions parse_start_options(int argc, char** argv) {
  StartOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  return options;
}

namespace {

// Process-wide library set-up, once, before any thread exists.
void init_process() {
  // A peer that closes a socket must give an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  ssh::ensure_library();
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal("libcurl could not be initialised");
}

}  // namespace

void run(const StartOptions& options) {
  init_process();
  if (options.automation) std::setvbuf(stdout, nullptr, _IOLBF, 0);  // tests read it live

  // 1. The shell's default builder.
  platform::ShellBuilder builder;
  // 2. The desktop-notification plugin.
  builder.notifications();
  // 3. The one command handler, in place before any window exists.
  static Runtime runtime;
  static Dispatcher dispatcher(make_command_table(), runtime);
  builder.invoke_handler(dispatcher);
  // 4. The configuration, on a thread of its own with an 8 MiB stack.
  AppConfig config =
      build_config_on_own_thread([] { return create_context(platform::embedded_files()); });
  // 5. The application: display, web context, the app's scheme.
  auto shell = builder.build(config, platform::ShellOptions{options.automation});
  if (!shell) fatal("error while running application: " + shell.error());
  // 6. The window's loop, until the window is closed.
  (*shell)->run();

  // Jobs still running (an install, a terminal) end with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace lk
