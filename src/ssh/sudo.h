// Quoting for the remote shell and the one sudo wrapping every caller uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/records/records.h"

namespace lk::ssh {

// The inside of a single-quoted shell word: every ' becomes '\'' (the caller
// writes the outer quotes).
std::string shell_quote(std::string_view text);

// A command is wrapped exactly when a sudo password is given and the command
// contains "sudo" anywhere (case-sensitive: "sudoku" counts, "SUDO" does not).
bool wraps_for_sudo(std::string_view command, const std::optional<std::string>& sudo_password);

// sudo -S -p '' -H bash -c 'exec </dev/null; {quoted command}': sudo reads the
// password from standard input, and the command itself then reads nothing,
// so a password that sudo did not need (NOPASSWD, root) cannot reach it.
std::string sudo_wrapped(std::string_view command);

// What to run and what to write on its standard input first.
struct PreparedCommand {
  std::string text;                       // the wrapped form or the command unchanged
  std::optional<std::string> stdin_line;  // "{password}\n" when wrapped
};
PreparedCommand prepare_command(std::string_view command,
                                const std::optional<std::string>& sudo_password);

// The sudo password rule: sudoPassword when present (even empty); else the
// login password with password login; else none.
std::optional<std::string> sudo_password(const ConnectionParams& params);

}  // namespace lk::ssh
