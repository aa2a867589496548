#include "store/ssh_config.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "json/utf8.h"
#include "store/file_io.h"

namespace lk::store {

namespace {

// The code point that starts at `at` and its length in bytes (the text is valid UTF-8).
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
    point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {point, length};
}

// Unicode White_Space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character at `at`, or 0.
std::size_t space_at(std::string_view text, std::size_t at) {
  const auto [point, length] = code_point_at(text, at);
  return is_space(point) ? length : 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = space_at(text, 0);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (space_at(text, start) == 0) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The first white-space character: its offset and length; npos when there is none.
std::pair<std::size_t, std::size_t> first_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [point, length] = code_point_at(text, at);
    if (is_space(point)) return {at, length};
    at += length;
  }
  return {std::string_view::npos, 0};
}

std::string_view strip_quotes(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return value;
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The first alias without a wildcard, if any.
std::optional<std::string> concrete_alias(std::string_view aliases) {
  for (;;) {
    aliases = trim(aliases);
    if (aliases.empty()) return std::nullopt;
    const std::size_t end = first_space(aliases).first;
    const std::string_view alias = aliases.substr(0, end);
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
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }

    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // "Keyword=value" has no separator: "=" is not one here.
    const auto [space, space_length] = first_space(line);
    if (space == std::string_view::npos) continue;
    const std::string keyword = lower_ascii(line.substr(0, space));
    const std::string_view value = strip_quotes(trim(line.substr(space + space_length)));

    if (keyword == "host") {
      if (current) hosts.push_back(std::move(*current));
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
  if (::stat(path.c_str(), &info) != 0) return std::vector<SshConfigHost>();
  auto text = LK_TRY(read_text_file_if_present(path));
  if (!text) return std::vector<SshConfigHost>();
  return parse_ssh_config(*text);
}

}  // namespace lk::store
