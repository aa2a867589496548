// Helpers for the install tests: connection parameters for the fixture's users,
// a folder both the tests and the remote users can write, a gate that holds a
// remote command until the test opens it, and a compact trace of the events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/records/records.h"
#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace lk::test {

enum class FixtureUser {
  password,        // password login, no sudo rights
  sudo,            // password login; sudo with that same password
  nopasswd_keyed,  // key login, sudoPassword given although sudo needs none
};

// The `params` argument for `user` on the fixture (or on another local port).
nlohmann::json params_json(FixtureUser user, std::uint16_t port = 0);
ConnectionParams params_for(FixtureUser user, std::uint16_t port = 0);
// The password that reaches sudo for `user`.
std::string sudo_password_of(FixtureUser user);

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

// A temporary folder that the fixture's users can write (the server runs on
// this machine); removed at the end.
class SharedDir {
 public:
  SharedDir();
  std::filesystem::path path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return (dir_.path() / name).string(); }

 private:
  TempDir dir_;
};

// A FIFO in a shared folder: a remote `cat` of it blocks until open() is
// called, which lets a test act while a command certainly runs.
class Gate {
 public:
  explicit Gate(const SharedDir& dir, const std::string& name = "gate");
  const std::string& path() const { return path_; }
  // The remote command that prints `ready` and then waits on the gate.
  std::string command(const std::string& ready) const;
  // Lets the waiting reader finish (blocks until it has opened the gate).
  void open() const;

 private:
  std::string path_;
};

// The install events of `session_id`, one text each:
//   output: "{packageId} {phase}: {chunk}"
//   status: "{packageId} = {status}" or "{packageId} = {status} ({detail})"
std::vector<std::string> trace(const TestApp& app, const std::string& session_id);

// Waits until some `install-output` event carries exactly `chunk`.
bool wait_for_output(const TestApp& app, const std::string& chunk);

// Calls `name` on another thread and gives its answer later, so the test can
// act meanwhile (after an event shows the call is under way).
std::future<CallResult> start_call(Harness& harness, const std::string& name,
                                   const nlohmann::json& args);

// The job object of `run_install`.
nlohmann::json job(const std::string& package_id, const std::vector<std::string>& check,
                   const std::vector<std::string>& install, const std::vector<std::string>& verify,
                   const std::string& name = "");

}  // namespace lk::test
