// The desktop shell on Linux: a GTK window with one WebKit view that shows the
// embedded front end and carries its command calls to the dispatcher. This
// header has no GTK in it, so start-up code stays free of the GUI libraries.
#pragma once

#include <memory>

#include "app/config.h"
#include "app/dispatcher.h"
#include "app/result.h"

namespace lk::platform {

struct ShellOptions {
  // Allow WebKit automation (WebDriver) and turn hardware acceleration off so
  // screenshots show the page. Only with the command-line flag --automation.
  bool automation = false;
};

class Shell {
 public:
  struct Impl;
  explicit Shell(std::unique_ptr<Impl> impl);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the main loop on the calling thread. When the loop is ready the
  // window "main" is created and loads the start page; returns once the
  // window has been closed.
  void run();

 private:
  std::unique_ptr<Impl> impl_;
};

// Assembles the shell the way start-up does: the notification plugin, the
// one command handler, then the build with the configuration.
class ShellBuilder {
 public:
  // Lets the page use desktop notifications.
  ShellBuilder& notifications();
  // The handler of every command whose name has no plugin prefix.
  ShellBuilder& invoke_handler(Dispatcher& dispatcher);
  // Initialises GTK and the web context (scheme, automation). Fails when
  // there is no display or no handler was installed.
  Result<std::unique_ptr<Shell>> build(const AppConfig& config, ShellOptions options);

 private:
  bool notifications_ = false;
  Dispatcher* dispatcher_ = nullptr;
};

}  // namespace lk::platform
