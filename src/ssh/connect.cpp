/*
 * Opens an authenticated libssh2 session: resolve, connect TCP, read the known-hosts files, offer
 * host-key types, handshake, check the server's key, then log in. The known-hosts files are read
 * before the handshake so that their recorded key types can set the preference. A read error is
 * only reported afterwards, by verify_host_key. Each step gives back the first failure through
 * LK_TRY or LK_CHECK.
 */
#include "ssh/connect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include "json/utf8.h"
#include "ssh/errors.h"
#include "ssh/known_hosts.h"
#include "ssh/tcp.h"

namespace lk::ssh {

namespace {

// OpenSSH's order; libssh2's own puts ECDSA first and so misses a recorded
// ed25519 key. Types recorded for the host come before these.
constexpr std::string_view kHostKeyOrder[] = {
    "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "ssh-rsa"};

// Recorded types come first, in their recorded order, but only those listed in kHostKeyOrder; the
// rest of the table follows. For recorded {"ssh-rsa","ssh-dss"} the result is
// "ssh-rsa,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521", and ssh-dss
// is dropped.
std::string host_key_preference(const std::vector<std::string>& recorded) {
  std::vector<std::string> order;
  for (const auto& type : recorded) {
    if (std::find(std::begin(kHostKeyOrder), std::end(kHostKeyOrder), type) !=
        std::end(kHostKeyOrder)) {
      order.push_back(type);
    }
  }
  for (auto type : kHostKeyOrder) {
    if (std::find(order.begin(), order.end(), type) == order.end()) order.emplace_back(type);
  }
  std::string text;
  for (const auto& type : order) {
    if (!text.empty()) text += ',';
    text += type;
  }
  return text;
}

// The known-hosts files as read before the handshake; a read failure is kept
// and reported as the host-key failure, after the handshake.
struct KnownHostsRead {
  std::vector<KnownHostsFile> files;
  std::optional<std::filesystem::path> user_file;
  std::optional<std::string> error;
};

// Reads the user file, when its path is known, and then the system file. An unreadable file is
// skipped and only the first error is kept, so the other file's records still shape the key
// preference.
KnownHostsRead read_known_hosts_files() {
  KnownHostsRead read;
  read.user_file = user_known_hosts_path();
  std::vector<std::filesystem::path> paths;
  if (read.user_file) paths.push_back(*read.user_file);
  paths.push_back(system_known_hosts_path());
  for (const auto& path : paths) {
    auto file = read_known_hosts(path);
    if (!file) {
      if (!read.error) read.error = std::move(file).error();
      continue;
    }
    read.files.push_back(std::move(file).value());
  }
  return read;
}

Status verify_host_key(const Session& session, const std::string& address_text,
                       const std::string& name, const KnownHostsRead& known,
                       UnknownHostKey unknown) {
  std::string prefix = "Host key verification failed for " + address_text + ": ";
  // Any known-hosts read error fails verification, even if the file that was read would have
  // matched.
  if (known.error) return fail(prefix + *known.error);
  std::size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session.raw(), &length, &type);
  if (key == nullptr || length == 0) return fail(prefix + "the server sent no host key");
  std::string_view blob(key, length);
  std::string key_type = key_type_of_blob(blob);
  std::string what = "the server's " + key_type + " key " + sha256_fingerprint(blob);

  auto verdict = check_host_key(known.files, name, blob);
  // Only an unknown key in record mode is appended. The verdict returned by the recording then
  // replaces the unknown one and goes through the switch below.
  if (verdict.kind == HostKeyVerdict::unknown && unknown == UnknownHostKey::record) {
    if (!known.user_file) return fail(prefix + "cannot record " + what + ": HOME is not set");
    auto recorded = record_host_key(*known.user_file, name, key_type, blob);
    if (!recorded)
      return fail(prefix + "cannot record " + what + ": " + std::move(recorded).error());
    verdict = *recorded;
  }
  switch (verdict.kind) {
    case HostKeyVerdict::known:
      return {};
    case HostKeyVerdict::revoked:
      return fail(prefix + what + " is marked revoked in " + verdict.file.string());
    case HostKeyVerdict::changed:
      return fail(prefix + what + " does not match the key recorded for " + name + " in " +
                  verdict.file.string() +
                  " (the host key has changed, or someone is intercepting the connection)");
    case HostKeyVerdict::unknown:
      break;
  }
  std::string file =
      known.user_file ? known.user_file->string() : std::string("~/.ssh/known_hosts");
  return fail(prefix + what + " is not recorded in " + file +
              "; connect to the server first to check and record its key");
}

// With this check, a pasted key made only of spaces or newlines counts as missing.
bool only_white_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

Status authenticate(const Session& session, const ConnectionParams& params) {
  LIBSSH2_SESSION* raw = session.raw();
  const std::string& user = params.username;
  // The _ex calls take unsigned int lengths, so the username size is narrowed here. The frommemory
  // call below takes user.size() directly.
  auto user_length = static_cast<unsigned int>(user.size());
  const char* passphrase = params.keyPassphrase ? params.keyPassphrase->c_str() : nullptr;
  switch (params.authMethod) {
    case AuthMethod::keyFile: {
      if (!params.keyPath || params.keyPath->empty()) {
        return fail("A private key path is required for key-file authentication");
      }
      std::string path = expand_home(*params.keyPath);
      int rc = libssh2_userauth_publickey_fromfile_ex(raw, user.data(), user_length, nullptr,
                                                      path.c_str(), passphrase);
      if (rc != 0) return fail("Key authentication failed: " + session.error_text(rc));
      break;
    }
    case AuthMethod::password: {
      if (!params.password) return fail("A password is required for password authentication");
      const std::string& password = *params.password;
      int rc = libssh2_userauth_password_ex(raw, user.data(), user_length, password.data(),
                                            static_cast<unsigned int>(password.size()), nullptr);
      if (rc != 0) return fail("Password authentication failed: " + session.error_text(rc));
      break;
    }
    case AuthMethod::keyText: {
      if (!params.keyText || only_white_space(*params.keyText)) {
        return fail("Private key contents are required for pasted-key authentication");
      }
      const std::string& key = *params.keyText;
      int rc = libssh2_userauth_publickey_frommemory(raw, user.data(), user.size(), nullptr, 0,
                                                     key.data(), key.size(), passphrase);
      if (rc != 0) return fail("Key authentication failed: " + session.error_text(rc));
      break;
    }
  }
  // Every method, and any authMethod value the switch does not match, ends at this check. A
  // session that does not report itself authenticated fails with a generic message.
  if (libssh2_userauth_authenticated(raw) == 0) return fail("Authentication failed");
  return {};
}

}  // namespace

std::string expand_home(std::string_view path) {
  // Only a leading "~/" is expanded; "~" alone and "~user/x" come back unchanged. So does any path
  // when HOME is unset or not valid UTF-8. For example, with HOME=/home/a, "~/.ssh/id" becomes
  // "/home/a/.ssh/id".
  if (path.size() >= 2 && path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && utf8::is_valid(home)) {
      std::string expanded(home);
      expanded += '/';
      expanded += path.substr(2);
      return expanded;
    }
  }
  return std::string(path);
}

Result<Session> connect(const ConnectionParams& params, UnknownHostKey unknown) {
  std::string address_text = params.host + ":" + std::to_string(params.port);
  auto addresses = LK_TRY(resolve(address_text));
  auto socket = LK_TRY(connect_tcp(address_text, addresses));
  // The descriptor is taken before the socket moves into the session, because the handshake needs
  // it.
  int fd = socket.fd();
  auto session = LK_TRY(Session::create(std::move(socket)));
  // Set before the handshake, so the later blocking calls, the handshake included, are bounded by
  // it.
  session.set_timeout(kConnectTimeoutMs);

  std::string name = known_hosts_name(params.host, params.port);
  auto known = read_known_hosts_files();
  // Types already recorded for this host are offered first, so the server is led to present a key
  // that can match a record.
  std::string preference = host_key_preference(recorded_key_types(known.files, name));
  libssh2_session_method_pref(session.raw(), LIBSSH2_METHOD_HOSTKEY, preference.c_str());

  int rc = libssh2_session_handshake(session.raw(), fd);
  if (rc != 0) return fail("SSH handshake failed: " + session.error_text(rc));
  // The host key is verified before authentication, so no password or key is sent to an unverified
  // server.
  LK_CHECK(verify_host_key(session, address_text, name, known, unknown));
  LK_CHECK(authenticate(session, params));
  return session;
}

}  // namespace lk::ssh
