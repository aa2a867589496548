/*
 * Reads the user's OpenSSH config line by line and collects its Host blocks into SshConfigHost
 * entries. parse_ssh_config splits the lines, takes each keyword up to the first white-space
 * character and fills the open entry. That entry is pushed when the next Host line or the end of
 * the text arrives. read_ssh_config finds the file under HOME, treats a file that cannot be
 * examined as no file, and hands the text to the parser.
 */
#include "store/ssh_config.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "json/utf8.h"
#include "store/file_io.h"

namespace lk::store {

namespace {

// The first white-space character: its offset and length; npos when there is none.
std::pair<std::size_t, std::size_t> first_space(std::string_view text) {
  // Steps by whole UTF-8 characters, so multi-byte white space is found and offsets stay on
  // character boundaries.
  for (std::size_t at = 0; at < text.size();) {
    const utf8::Char c = utf8::char_at(text, at);
    if (c.length == 0) return {std::string_view::npos, 0};  // not reached: the text is valid
    if (utf8::is_white_space(c.point)) return {at, c.length};
    at += c.length;
  }
  return {std::string_view::npos, 0};
}

// Removes every leading and trailing double quote, not just one pair: ""a b"" becomes a b.
std::string_view strip_quotes(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return value;
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters change, so keyword matching ignores case: HostName becomes hostname.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The first alias without a wildcard, if any.
std::optional<std::string> concrete_alias(std::string_view aliases) {
  for (;;) {
    aliases = utf8::trim(aliases);
    if (aliases.empty()) return std::nullopt;
    const std::size_t end = first_space(aliases).first;
    const std::string_view alias = aliases.substr(0, end);
    // Example: "*.lan web1" skips the first alias, trims the rest and returns web1; "*" on its own
    // returns nothing.
    if (alias.find_first_of("*?") == std::string_view::npos) return std::string(alias);
    if (end == std::string_view::npos) return std::nullopt;
    aliases.remove_prefix(end);
  }
}

// A decimal 0..65535 with an optional leading "+", nothing around it.
std::optional<std::uint16_t> parse_port(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value never goes past 655359 and cannot overflow: "70000"
    // stops once it reaches 70000.
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::vector<SshConfigHost> parse_ssh_config(std::string_view text) {
  std::vector<SshConfigHost> hosts;
  std::optional<SshConfigHost> current;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only a \r that comes before a newline is dropped, which turns CRLF lines into plain ones.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }

    line = utf8::trim(line);
    if (line.empty() || line.front() == '#') continue;
    // "Keyword=value" has no separator: "=" is not one here.
    const auto [space, space_length] = first_space(line);
    // A keyword with no value, or "Keyword=value", has no white space, and the line is skipped.
    if (space == std::string_view::npos) continue;
    const std::string keyword = lower_ascii(line.substr(0, space));
    const std::string_view value = strip_quotes(utf8::trim(line.substr(space + space_length)));

    if (keyword == "host") {
      if (current) hosts.push_back(std::move(*current));
      // Any Host line closes the open block; when it names no concrete host, later keywords are
      // dropped until the next Host line.
      current.reset();
      if (auto alias = concrete_alias(value)) {
        current.emplace();
        current->host = std::move(*alias);
      }
    } else if (!current) {
      continue;
    } else if (keyword == "hostname") {
      current->hostName = std::string(value);
    } else if (keyword == "user") {
      current->user = std::string(value);
    } else if (keyword == "identityfile") {
      current->identityFile = std::string(value);
    } else if (keyword == "port") {
      // A Port that does not parse sets the port to absent and replaces any earlier value; a
      // repeated keyword keeps its last value.
      current->port = parse_port(value);
    }
  }
  if (current) hosts.push_back(std::move(*current));
  return hosts;
}

Result<std::vector<SshConfigHost>> read_ssh_config() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !utf8::is_valid(home)) return fail("HOME not set");
  const std::filesystem::path path = std::filesystem::path(home) / ".ssh" / "config";
  // Read-only and optional: a file that cannot even be examined is no file.
  struct stat info {};
  // Any stat failure, not only a missing file, gives the empty list.
  if (::stat(path.c_str(), &info) != 0) return std::vector<SshConfigHost>();
  auto text = LK_TRY(read_text_file_if_present(path));
  if (!text) return std::vector<SshConfigHost>();
  return parse_ssh_config(*text);
}

}  // namespace lk::store
