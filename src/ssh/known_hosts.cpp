/*
 * Reads, matches and appends OpenSSH known-hosts data. parse_known_hosts keeps only lines whose
 * decoded key names the same type as their type field, and host_matches tests a name against a
 * line's glob list or salted SHA-1 hash. check_host_key folds the matching lines of all files into
 * one verdict. record_host_key repeats that check on a fresh read of the user's file, under a
 * process-wide mutex, before it appends.
 */
#include "ssh/known_hosts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "ssh/errors.h"

namespace lk::ssh {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Standard Base64 with padding, as known_hosts writes it; nullopt when broken.
std::optional<std::string> base64_decode(std::string_view text) {
  // Padded Base64 always comes in groups of four characters, so empty text or any other length is
  // refused before decoding.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so they are cut here: "AAA=" decodes to n = 3,
  // and its one '=' leaves 2 bytes.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: 32 bytes need 11 groups,
  // which is 44 characters plus 1.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Splits at blanks and tabs, dropping empty fields.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  // Runs of blanks or tabs act as one separator, so leading, trailing and repeated blanks give no
  // empty fields.
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// OpenSSH's wildcards: '*' any run, '?' any one character.
bool glob_match(std::string_view text, std::string_view pattern) {
  // This is a backtracking match: star remembers the last '*' and mark the text position it was
  // tried from, and on a mismatch the star swallows one more character. With "web1" against "w*1",
  // '*' grows past 'e' and 'b' until the final '1' lines up.
  std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "|1|salt|hash": HMAC-SHA1 of the name keyed with the salt.
bool hashed_match(std::string_view entry, std::string_view name) {
  std::string_view rest = entry.substr(3);
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = base64_decode(rest.substr(0, bar));
  auto hash = base64_decode(rest.substr(bar + 1));
  // Both parts must decode to exactly 20 bytes, the size of a SHA-1 digest; a malformed entry
  // simply does not match.
  if (!salt || !hash || salt->size() != 20 || hash->size() != 20) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest,
           &length) == nullptr) {
    return false;
  }
  return length == hash->size() &&
         std::equal(hash->begin(), hash->end(), digest,
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

struct FileText {
  bool exists = false;
  std::string text;
};

Result<FileText> read_text(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file, or a path through something that is not a folder, is not an error; it reads
    // as no text.
    if (errno == ENOENT || errno == ENOTDIR) return FileText{};
    return fail("could not read " + path.string() + ": " + system_error_text(errno));
  }
  FileText file{true, {}};
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail("could not read " + path.string() + ": " + system_error_text(error));
    }
    file.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return file;
}

// The loop writes every byte across short writes and retries interrupted ones. Mode 0600 applies
// only when the file is created, and O_APPEND puts each write at the current end.
Status append_all(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(system_error_text(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(system_error_text(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return {};
}

// Guards the check-again-then-append of record_host_key within the process.
std::mutex& record_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// A key blob starts with an SSH string, a 4-byte big-endian length and then the type name. For 00
// 00 00 0b followed by "ssh-ed25519" the length is 11.
std::string key_type_of_blob(std::string_view blob) {
  if (blob.size() < 4) return {};
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(blob[i]));
  };
  std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  // Zero, past the blob's end or over 64 counts as malformed; blob.size() - 4 cannot underflow
  // after the check above.
  if (length == 0 || length > blob.size() - 4 || length > 64) return {};
  return std::string(blob.substr(4, length));
}

std::string sha256_fingerprint(std::string_view key_blob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key_blob.data(), key_blob.size(), digest, &length, EVP_sha256(), nullptr);
  // The 32-byte digest becomes 44 Base64 characters ending in one '='; stripping it leaves 43.
  std::string text = base64_encode(
      std::string_view(reinterpret_cast<const char*>(digest), static_cast<std::size_t>(length)));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

std::vector<KnownHost> parse_known_hosts(std::string_view text) {
  std::vector<KnownHost> entries;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto fields = fields_of(line);
    if (fields.empty() || fields[0].starts_with('#')) continue;
    KnownHost entry;
    std::size_t at = 0;
    if (fields[0].starts_with('@')) {
      if (fields[0] == "@revoked") {
        entry.marker = Marker::revoked;
      } else if (fields[0] == "@cert-authority") {
        entry.marker = Marker::cert_authority;
      } else {
        continue;
      }
      at = 1;
    }
    // After an optional marker come patterns, key type and Base64 key; fewer fields skip the line,
    // and extra fields are ignored.
    if (fields.size() < at + 3) continue;
    auto blob = base64_decode(fields[at + 2]);
    // A line is kept only when its Base64 decodes and the blob's own type name equals the type
    // field, so "ssh-rsa" written over an ed25519 key drops the line.
    if (!blob || key_type_of_blob(*blob) != fields[at + 1]) continue;
    entry.patterns = std::string(fields[at]);
    entry.key_type = std::string(fields[at + 1]);
    entry.key_blob = std::move(*blob);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool host_matches(std::string_view patterns, std::string_view name) {
  std::string wanted = lower(name);
  // A hashed field is compared with the lowered name as a whole; there is no list or wildcard
  // inside a hash.
  if (patterns.starts_with("|1|")) return hashed_match(patterns, wanted);
  bool matched = false;
  while (!patterns.empty()) {
    auto comma = patterns.find(',');
    std::string_view pattern = patterns.substr(0, comma);
    patterns = comma == std::string_view::npos ? std::string_view{} : patterns.substr(comma + 1);
    bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    // Pattern and name are both lowered, so case is ignored. Empty items from ",," or a lone "!"
    // are skipped.
    if (pattern.empty() || !glob_match(wanted, lower(pattern))) continue;
    // A matching negated pattern rejects at once, whatever matched before: for "*.lan,!db.lan" the
    // name "db.lan" does not match.
    if (negated) return false;
    matched = true;
  }
  return matched;
}

std::string known_hosts_name(std::string_view host, unsigned port) {
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

Result<KnownHostsFile> read_known_hosts(const std::filesystem::path& path) {
  auto file = LK_TRY(read_text(path));
  return KnownHostsFile{path, parse_known_hosts(file.text)};
}

std::optional<std::filesystem::path> user_known_hosts_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".ssh" / "known_hosts";
}

std::filesystem::path system_known_hosts_path() { return "/etc/ssh/ssh_known_hosts"; }

std::vector<std::string> recorded_key_types(const std::vector<KnownHostsFile>& files,
                                            std::string_view name) {
  std::vector<std::string> types;
  for (const auto& file : files) {
    for (const auto& entry : file.entries) {
      // Revoked and certificate-authority lines are left out, and each type is listed once, at its
      // first appearance.
      if (entry.marker != Marker::none || !host_matches(entry.patterns, name)) continue;
      if (std::find(types.begin(), types.end(), entry.key_type) == types.end()) {
        types.push_back(entry.key_type);
      }
    }
  }
  return types;
}

HostKeyVerdict check_host_key(const std::vector<KnownHostsFile>& files, std::string_view name,
                              std::string_view key_blob) {
  // A revoked match ends the search at once. Otherwise a line holding this key beats a line
  // holding another, wherever either appears, and each verdict keeps the first file it was seen
  // in.
  std::optional<HostKeyVerdict> known, changed;
  for (const auto& file : files) {
    for (const auto& entry : file.entries) {
      if (entry.marker == Marker::cert_authority || !host_matches(entry.patterns, name)) continue;
      bool same = entry.key_blob == key_blob;
      if (entry.marker == Marker::revoked) {
        if (same) return {HostKeyVerdict::revoked, file.path};
      } else if (same) {
        if (!known) known = HostKeyVerdict{HostKeyVerdict::known, file.path};
      } else if (!changed) {
        changed = HostKeyVerdict{HostKeyVerdict::changed, file.path};
      }
    }
  }
  if (known) return *known;
  if (changed) return *changed;
  return {HostKeyVerdict::unknown, {}};
}

Result<HostKeyVerdict> record_host_key(const std::filesystem::path& user_file,
                                       std::string_view name, std::string_view key_type,
                                       std::string_view key_blob) {
  // The lock covers the whole read, check and append, so concurrent calls in this process see each
  // other's lines.
  std::lock_guard lock(record_mutex());
  auto folder = user_file.parent_path();
  // Only the immediate parent is created, with mode 0700; a folder that already exists is accepted
  // as it is.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("could not create " + folder.string() + ": " + system_error_text(errno));
  }
  auto current = LK_TRY(read_text(user_file));
  // Another connection may have recorded a key for this name meanwhile.
  std::vector<KnownHostsFile> now{{user_file, parse_known_hosts(current.text)}};
  auto verdict = check_host_key(now, name, key_blob);
  // If the fresh read now shows this key, or another key for the name, that verdict is given and
  // nothing is written.
  if (verdict.kind != HostKeyVerdict::unknown) return verdict;

  std::string line;
  // When the file ends without a line feed, one is written first so the new entry does not join
  // the last line.
  if (!current.text.empty() && current.text.back() != '\n') line += '\n';
  line += name;
  line += ' ';
  line += key_type;
  line += ' ';
  line += base64_encode(key_blob);
  line += '\n';
  auto appended = append_all(user_file, line);
  if (!appended) {
    return fail("could not write " + user_file.string() + ": " + std::move(appended).error());
  }
  return HostKeyVerdict{HostKeyVerdict::known, user_file};
}

}  // namespace lk::ssh
