// The user's OpenSSH known hosts: reading the files (every line that can be
// understood, skipping the rest), matching a host name against a line's
// patterns (comma lists, wildcards, negation, hashed |1|salt|hash names), and
// recording a new key the way "accept-new" does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace lk::ssh {

enum class Marker { none, revoked, cert_authority };

struct KnownHost {
  Marker marker = Marker::none;
  std::string patterns;  // the host field as written
  std::string key_type;  // "ssh-ed25519"
  std::string key_blob;  // the decoded key
};

// Every line of `text` that parses; comments, blank and broken lines are skipped.
std::vector<KnownHost> parse_known_hosts(std::string_view text);

// Whether `name` ("host" or "[host]:port", compared in lower case) matches the
// line's host field: some pattern matches and no negated one does.
bool host_matches(std::string_view patterns, std::string_view name);

// The name a host is recorded under: "host" on port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, unsigned port);

// One known-hosts file as read for a check.
struct KnownHostsFile {
  std::filesystem::path path;
  std::vector<KnownHost> entries;  // empty when the file does not exist
};

// Reads a file; a missing file gives no entries, any other failure an error
// text ("could not read {path}: {reason}").
Result<KnownHostsFile> read_known_hosts(const std::filesystem::path& path);

// The files checked, in order: ~/.ssh/known_hosts under HOME (when HOME is
// set), then /etc/ssh/ssh_known_hosts.
std::optional<std::filesystem::path> user_known_hosts_path();
std::filesystem::path system_known_hosts_path();

// The host key types recorded for `name` (plain lines only), in file order.
std::vector<std::string> recorded_key_types(const std::vector<KnownHostsFile>& files,
                                            std::string_view name);

struct HostKeyVerdict {
  enum Kind { known, unknown, changed, revoked } kind = unknown;
  std::filesystem::path file;  // where the deciding line is (changed, revoked)
};

// Decides on the key a server presented for `name`: revoked if a matching
// @revoked line holds it; known if a matching plain line holds it; changed if
// matching plain lines hold only other keys; else unknown.
HostKeyVerdict check_host_key(const std::vector<KnownHostsFile>& files, std::string_view name,
                              std::string_view key_blob);

// Appends "name type base64" to the user's file, creating ~/.ssh (0700) and
// the file (0600) when missing. Under a process-wide lock the file is read
// again first: when the key is there by now, nothing is written; when another
// key for the name is there by now, the verdict of that check is given.
Result<HostKeyVerdict> record_host_key(const std::filesystem::path& user_file,
                                       std::string_view name, std::string_view key_type,
                                       std::string_view key_blob);

// The key type named inside a key blob ("ssh-ed25519"), or "" when malformed.
std::string key_type_of_blob(std::string_view blob);

// "SHA256:" and the unpadded Base64 SHA-256 of the key, as ssh-keygen -l shows it.
std::string sha256_fingerprint(std::string_view key_blob);

}  // namespace lk::ssh
