// Prints the median time of one ssh_exec "true" through the dispatcher and of
// the OpenSSH client doing the same with the same algorithms (curve25519-sha256,
// the ed25519 host key, aes128-ctr, hmac-sha2-256), and their ratio; then
// sends 20 ssh_exec calls at once and reports how many answered.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/record.h"
#include "ssh/library.h"
#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a double, so sub-millisecond parts are kept.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The middle value for odd n, and the mean of the two middle values for even n: {1,2,3,4} gives
// 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Returns the exit code, 128 plus the signal number if the child was killed, or 127 if exec failed
// in the child.
int run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts a fixture of our own when none is named; stops it on exit.
struct OwnFixture {
  // Starts a fixture only when LARKSPAN_SSH_FIXTURE is unset, then points that variable at its env
  // file; it must therefore be built before SshFixture::get reads the variable.
  OwnFixture() {
    if (std::getenv("LARKSPAN_SSH_FIXTURE") != nullptr) return;
    // mkdtemp replaces the XXXXXX in this buffer in place.
    char tmpl[] = "/tmp/lk-ssh-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    if (run({"bash", LK_SSH_FIXTURE_SCRIPT, "start", dir}) != 0) {
      std::fprintf(stderr, "could not start the ssh fixture\n");
      std::exit(1);
    }
    ::setenv("LARKSPAN_SSH_FIXTURE", (dir + "/env").c_str(), 1);
  }
  ~OwnFixture() {
    // An empty dir means an outside fixture was used, so there is nothing to stop.
    if (dir.empty()) return;
    run({"bash", LK_SSH_FIXTURE_SCRIPT, "stop", dir});
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

}  // namespace

int main(int argc, char** argv) {
  lk::ssh::ensure_library();
  // Non-numeric or small arguments give at least 3 runs (atoi gives 0); with no argument, 30 runs.
  int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
  OwnFixture own;
  const auto& fx = lk::test::SshFixture::get();
  ::setenv("HOME", fx.home().c_str(), 1);

  auto params = fx.key_params("ed25519");
  nlohmann::json args;
  // The params are written with lk::json::write and parsed back, so they nest as a JSON object.
  args["params"] = nlohmann::json::parse(lk::json::write(params));
  args["command"] = "true";
  std::string args_text = args.dump();

  lk::test::Harness harness;
  std::vector<double> ours, openssh;
  std::vector<std::string> ssh_argv = {"ssh", "-q"};
  for (auto& option : fx.openssh_options(params.keyPath.value())) ssh_argv.push_back(option);
  ssh_argv.insert(ssh_argv.end(), {std::string("-p"), std::to_string(fx.port()),
                                   fx.key_user() + "@" + fx.host(), std::string("true")});
  // Interleaved, so both see the same machine load.
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    // The timed call covers connect, key auth, exec and close, as the header line says.
    auto answer = harness.call("ssh_exec", args_text);
    ours.push_back(ms_since(start));
    if (!answer.ok) {
      std::fprintf(stderr, "ssh_exec failed: %s\n", answer.value.c_str());
      return 1;
    }
    start = Clock::now();
    if (run(ssh_argv) != 0) {
      std::fprintf(stderr, "the OpenSSH client failed\n");
      return 1;
    }
    openssh.push_back(ms_since(start));
  }
  double m_ours = median(ours), m_ssh = median(openssh);
  std::printf("ssh_exec \"true\", %d runs each (connect, key auth, exec, close)\n", runs);
  std::printf("  larkspan ssh_exec median   %8.1f ms\n", m_ours);
  std::printf("  OpenSSH ssh median         %8.1f ms\n", m_ssh);
  std::printf("  ratio larkspan / OpenSSH   %8.2f\n", m_ours / m_ssh);

  // 20 calls at once, dispatched as the shell would.
  constexpr int kParallel = 20;
  std::mutex mutex;
  std::condition_variable done;
  // Shared with the dispatch callbacks, which may run on runtime threads; all access is under
  // `mutex`.
  int answered = 0, succeeded = 0;
  std::string first_error;
  auto start = Clock::now();
  for (int i = 0; i < kParallel; ++i) {
    // Each call gets its own copy with a distinct command, echo 0 to echo 19.
    nlohmann::json call_args = args;
    call_args["command"] = "echo " + std::to_string(i);
    harness.dispatcher.dispatch(
        lk::Call{"ssh_exec", call_args, harness.app, [&](lk::Answer answer) {
                   std::lock_guard lock(mutex);
                   ++answered;
                   if (answer.ok()) {
                     ++succeeded;
                   } else if (first_error.empty()) {
                     first_error = answer.error();
                   }
                   done.notify_all();
                 }});
  }
  {
    std::unique_lock lock(mutex);
    // Returns once all 20 have answered, or after 120 seconds with whatever counts have arrived.
    done.wait_for(lock, std::chrono::seconds(120), [&] { return answered == kParallel; });
  }
  std::printf("%d parallel ssh_exec: %d answered, %d succeeded, %.1f ms wall\n", kParallel,
              answered, succeeded, ms_since(start));
  if (!first_error.empty()) std::printf("  first error: %s\n", first_error.c_str());
  // Exits 0 only when every parallel call succeeded.
  return succeeded == kParallel ? 0 : 1;
}
