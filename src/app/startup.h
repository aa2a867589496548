// From the process entry to the running window.
#pragma once

namespace lk {

struct StartOptions {
  // --automation: let WebDriver drive the window (tests only).
  bool automation = false;
};

// Reads the command line; unknown arguments are ignored.
StartOptions parse_start_options(int argc, char** argv);

// Assembles the shell, builds the configuration on its own thread, creates
// the window and runs its loop. Every failure on the way is fatal (exit
// status 101). Closing the window ends the process with status 0.
[[noreturn]] void run(const StartOptions& options);

}  // namespace lk
