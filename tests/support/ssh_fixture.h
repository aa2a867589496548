// The private sshd that scripts/ssh-fixture.sh starts for the tests, as the
// tests see it: its address, users, passwords, key files and test HOME, read
// from the env file named by LARKSPAN_SSH_FIXTURE; and a TCP relay that holds
// connections until the test lets them through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/records/records.h"

namespace lk::test {

class SshFixture {
 public:
  // The fixture of this test run. Throws (failing the test with the reason)
  // when LARKSPAN_SSH_FIXTURE is unset or its file cannot be read: the test
  // must be registered with FIXTURES_REQUIRED ssh (tests/support/SshFixture.cmake).
  static const SshFixture& get();

  // Any value of the env file by its key (throws when the key is absent).
  const std::string& value(std::string_view key) const;

  std::string host() const { return value("LK_SSH_HOST"); }
  std::uint16_t port() const;      // the main instance
  std::uint16_t rsa_port() const;  // the instance that also accepts ssh-rsa signatures
  std::filesystem::path log() const { return value("LK_SSH_LOG"); }  // main instance's log

  // Users: password login only; key login only; sudo with a password (its
  // login password, holding a quote and a space); sudo without a password.
  std::string password_user() const { return value("LK_SSH_PASSWORD_USER"); }
  std::string password_user_password() const { return value("LK_SSH_PASSWORD_USER_PASSWORD"); }
  std::string key_user() const { return value("LK_SSH_KEY_USER"); }
  std::string sudo_user() const { return value("LK_SSH_SUDO_USER"); }
  std::string sudo_user_password() const { return value("LK_SSH_SUDO_USER_PASSWORD"); }
  std::string nopasswd_user() const { return value("LK_SSH_NOPASSWD_USER"); }
  std::string nopasswd_user_password() const { return value("LK_SSH_NOPASSWD_USER_PASSWORD"); }

  // Client keys by name: "ed25519", "ecdsa_pem", "ecdsa_pkcs8" (each also with
  // "_enc": encrypted with key_passphrase()), "rsa" (rsa_port() only), "forced"
  // (the key user's key whose forced command reads a missing os-release),
  // "unauthorized". The key user accepts all of them; the two sudo users
  // accept "ed25519".
  std::filesystem::path key(std::string_view name) const;
  std::string key_text(std::string_view name) const;  // the private key file's content
  std::string key_passphrase() const { return value("LK_SSH_KEY_PASSPHRASE"); }

  // Connection parameters for the main instance (change fields as needed):
  // the password user by password; the key user by key file or pasted key
  // (with the passphrase for "*_enc" keys); the sudo user by its password
  // (which the sudo password rule then also uses for sudo); the NOPASSWD
  // user by the ed25519 key file.
  ConnectionParams password_params() const;
  ConnectionParams key_params(std::string_view key = "ed25519") const;
  ConnectionParams pasted_key_params(std::string_view key = "ed25519") const;
  ConnectionParams sudo_params() const;
  ConnectionParams nopasswd_params() const;

  // The test HOME: .ssh/known_hosts holds the fixture's ed25519 and ECDSA host
  // keys for both ports. Set HOME to it before connecting; tests that add to
  // known_hosts use copy_home() instead (ctest runs test binaries in parallel).
  std::filesystem::path home() const { return value("LK_SSH_HOME"); }
  void copy_home(const std::filesystem::path& to) const;
  // Options that make the OpenSSH clients (ssh, sftp) use exactly what this
  // project's SSH library negotiates with the fixture: curve25519-sha256, the
  // ed25519 host key checked against home()'s known_hosts, aes128-ctr,
  // hmac-sha2-256, no config file, no prompts. The port option differs
  // between the clients (ssh -p, sftp -P) and is left to the caller.
  std::vector<std::string> openssh_options(const std::filesystem::path& identity) const;

  // The host key lines ("type base64") the fixture serves.
  std::string host_key_ed25519() const { return value("LK_SSH_HOST_KEY_ED25519"); }
  std::string host_key_ecdsa() const { return value("LK_SSH_HOST_KEY_ECDSA"); }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Sets HOME for the life of the object and restores the old value after.
class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::string old_;
  bool had_old_ = false;
};

// A loopback port that refuses connections for the life of the object (bound,
// never listening, so no other test can take it meanwhile).
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port = 0;

 private:
  int fd_ = -1;
};

// Listens on 127.0.0.1 (a port of its own), accepts every connection and holds
// it, sending nothing, until release(); then relays it to the target port.
// Lets a test act while a client is certainly stuck connecting, without sleeps.
class HeldRelay {
 public:
  explicit HeldRelay(std::uint16_t target_port);
  ~HeldRelay();
  HeldRelay(const HeldRelay&) = delete;
  HeldRelay& operator=(const HeldRelay&) = delete;

  std::uint16_t port() const { return port_; }
  // Waits until at least `count` connections were accepted in all.
  bool wait_accepted(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  std::size_t accepted() const;
  // Lets every held connection, and every later one, through to the target.
  void release();
  // Closes every held connection, and every later one as soon as it arrives.
  void drop();

 private:
  enum class Mode { hold, relay, drop };
  void accept_loop();
  void serve(int client);

  std::uint16_t target_port_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int stop_fd_ = -1;  // eventfd: readable once the relay is being destroyed
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Mode mode_ = Mode::hold;
  bool stopping_ = false;
  std::size_t accepted_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace lk::test
