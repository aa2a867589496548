// Quoting, the wrapping rule and the sudo password rule.
#include "ssh/sudo.h"

#include <gtest/gtest.h>

namespace lk::ssh {
namespace {

// shell_quote rewrites only single quotes, each ' becoming '\'' (close the quote, add an escaped
// quote, reopen). It adds no outer quotes, so the caller must wrap the result in '...' itself, as
// prepare_command does.
TEST(ShellQuote, Table) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"plain words", "plain words"},
      {"'", "'\\''"},
      {"it's", "it'\\''s"},
      {"''", "'\\'''\\''"},
      {"$HOME \"x\" `y` \\n", "$HOME \"x\" `y` \\n"},  // only the quote matters inside '...'
  };
  for (const auto& c : cases) EXPECT_EQ(shell_quote(c.in), c.out) << c.in;
}

// Wrapping needs both a password, even an empty one, and the lowercase letters "sudo" anywhere in
// the command. A wrapped command gets new text and a stdin line. Any other command passes through
// unchanged with no stdin line.
TEST(SudoWrap, WrapsOnlyWithAPasswordAndTheLettersSudo) {
  struct Case {
    std::string_view command;
    std::optional<std::string> password;
    bool wraps;
  } cases[] = {
      {"sudo ls", "pw", true},      {"visudo -c", "pw", true},  // any substring counts
      {"pseudo-tool", "pw", false},                             // p-s-e-u-d-o holds no "sudo"
      {"sudo ls", "", true},                                    // an empty password still counts
      {"SUDO ls", "pw", false},     {"ls", "pw", false},       {"sudo ls", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wraps_for_sudo(c.command, c.password), c.wraps) << c.command;
    auto prepared = prepare_command(c.command, c.password);
    EXPECT_EQ(prepared.text == c.command, !c.wraps) << c.command;
    EXPECT_EQ(prepared.stdin_line.has_value(), c.wraps) << c.command;
  }
}

// The whole command runs under sudo -S with an empty prompt, so sudo reads the password from
// stdin. The inner "exec </dev/null" then gives the command itself an empty input. The single
// quotes in the command are escaped with shell_quote inside the outer '...'.
TEST(SudoWrap, WrappedFormClosesTheCommandsInput) {
  auto prepared = prepare_command("echo 'hi'; sudo ls", std::string("it's a s3cret"));
  EXPECT_EQ(prepared.text,
            "sudo -S -p '' -H bash -c 'exec </dev/null; echo '\\''hi'\\''; sudo ls'");
  // The password is sent raw on stdin, unquoted, with a trailing newline; an empty password still
  // yields a bare "\n".
  EXPECT_EQ(prepared.stdin_line, "it's a s3cret\n");
  EXPECT_EQ(prepare_command("sudo true", std::string()).stdin_line, "\n");
}

// sudo_password prefers an explicit sudoPassword, even an empty one. Without it, only password
// authentication falls back to the login password. Key-file and key-text methods get nothing
// unless sudoPassword is set.
TEST(SudoPassword, Rule) {
  auto params = [](AuthMethod method, std::optional<std::string> password,
                   std::optional<std::string> sudo) {
    ConnectionParams p;
    p.host = "h";
    p.username = "u";
    p.authMethod = method;
    p.password = std::move(password);
    p.sudoPassword = std::move(sudo);
    return p;
  };
  struct Case {
    ConnectionParams params;
    std::optional<std::string> expected;
  } cases[] = {
      {params(AuthMethod::password, "login", "sudo"), "sudo"},
      {params(AuthMethod::password, "login", ""), ""},
      {params(AuthMethod::password, "login", std::nullopt), "login"},
      {params(AuthMethod::password, "", std::nullopt), ""},
      {params(AuthMethod::password, std::nullopt, std::nullopt), std::nullopt},
      {params(AuthMethod::keyFile, "login", std::nullopt), std::nullopt},
      {params(AuthMethod::keyText, "login", std::nullopt), std::nullopt},
      {params(AuthMethod::keyFile, std::nullopt, "sudo"), "sudo"},
  };
  for (const auto& c : cases) EXPECT_EQ(sudo_password(c.params), c.expected);
}

}  // namespace
}  // namespace lk::ssh
