/*
 * Builds the command text for the remote shell. prepare_command uses wraps_for_sudo to decide
 * whether to wrap the command through sudo_wrapped, and pairs the result with the password line to
 * feed on standard input. sudo_password chooses which stored password applies.
 */
#include "ssh/sudo.h"

namespace lk::ssh {

std::string shell_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') {
      // Example: it's becomes it'\''s. The quote is closed, an escaped quote is added, and the
      // quote is reopened.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

bool wraps_for_sudo(std::string_view command, const std::optional<std::string>& sudo_password) {
  return sudo_password.has_value() && command.find("sudo") != std::string_view::npos;
}

std::string sudo_wrapped(std::string_view command) {
  return "sudo -S -p '' -H bash -c 'exec </dev/null; " + shell_quote(command) + "'";
}

PreparedCommand prepare_command(std::string_view command,
                                const std::optional<std::string>& sudo_password) {
  if (!wraps_for_sudo(command, sudo_password)) return {std::string(command), std::nullopt};
  // A password "pw" gives the stdin line "pw\n". An unwrapped command gets no stdin line.
  return {sudo_wrapped(command), *sudo_password + "\n"};
}

std::optional<std::string> sudo_password(const ConnectionParams& params) {
  if (params.sudoPassword) return params.sudoPassword;
  if (params.authMethod == AuthMethod::password && params.password) return params.password;
  return std::nullopt;
}

}  // namespace lk::ssh
