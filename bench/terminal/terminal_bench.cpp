// The terminal against the OpenSSH client with the same algorithms
// (curve25519-sha256, the ed25519 host key, aes128-ctr, hmac-sha2-256):
//  1. `cat` of a 50 MB text file through the PTY into an event sink that
//     takes every event's JSON text, against `ssh -tt ... cat file` into
//     /dev/null (its connection set-up subtracted); throughput ratio and
//     peak memory of both;
//  2. keystroke-to-echo latency: one character into `cat` on the PTY until
//     its echo arrives, 1,000 samples each (p50, p99).
// Needs a running fixture:
//   bash scripts/ssh-fixture.sh start /tmp/fx
//   LARKSPAN_SSH_FIXTURE=/tmp/fx/env build/bench/terminal/terminal_bench
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "json/record.h"
#include "ssh/library.h"
#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

long peak_rss_kib(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return usage.ru_maxrss;
}

// Takes every event as the shell would (its JSON text, already written) and
// keeps only what the benchmark needs: the bytes of output so far, and
// whether a marker has been seen in the escaped chunk text (a marker of
// plain characters reads the same escaped; a tail carries it across events).
class BenchSink : public lk::AppHandle {
 public:
  void emit(std::string_view event, lk::JsonText payload) override {
    std::lock_guard lock(mutex_);
    payload_bytes_ += payload.text.size();
    if (event != "terminal-output") {
      closed_ = true;
      changed_.notify_all();
      return;
    }
    static constexpr std::string_view kChunkKey = "\"chunk\":\"";
    std::string_view text = payload.text;
    auto start = text.find(kChunkKey);
    if (start == std::string_view::npos) return;
    std::string_view chunk = text.substr(start + kChunkKey.size());
    chunk.remove_suffix(2);  // "}
    tail_.append(chunk);
    if (!marker_.empty() && tail_.find(marker_) != std::string::npos) {
      seen_at_ = Clock::now();
      marker_.clear();
    }
    if (tail_.size() > 64) tail_.erase(0, tail_.size() - 64);
    changed_.notify_all();
  }
  lk::Result<std::filesystem::path> data_dir() override { return lk::fail("none"); }
  lk::Status open_url(const std::string&) override { return {}; }

  void expect(std::string marker) {
    std::lock_guard lock(mutex_);
    marker_ = std::move(marker);
    tail_.clear();
  }
  // When the marker given to expect() arrived, or nothing on time-out.
  std::optional<Clock::time_point> wait(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return marker_.empty() || closed_; }) ||
        !marker_.empty()) {
      return std::nullopt;
    }
    return seen_at_;
  }
  std::size_t payload_bytes() {
    std::lock_guard lock(mutex_);
    return payload_bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string marker_;
  std::string tail_;
  Clock::time_point seen_at_;
  std::size_t payload_bytes_ = 0;
  bool closed_ = false;
};

// The OpenSSH client with the algorithms libssh2 negotiates.
std::vector<std::string> ssh_command(const lk::test::SshFixture& fx, const std::string& key,
                                     std::vector<std::string> remote) {
  std::vector<std::string> argv = {"ssh", "-tt", "-q"};
  for (auto& option : fx.openssh_options(key)) argv.push_back(std::move(option));
  argv.insert(argv.end(), {"-p", std::to_string(fx.port()), fx.key_user() + "@" + fx.host()});
  argv.insert(argv.end(), remote.begin(), remote.end());
  return argv;
}

// A child process whose standard input and output are pipes to us.
struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
};

Child spawn(const std::vector<std::string>& argv, bool output_to_null) {
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) std::exit(2);
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::dup2(in_pipe[0], 0);
    if (output_to_null) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
    } else {
      ::dup2(out_pipe[1], 1);
    }
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  child.in = in_pipe[1];
  child.out = out_pipe[0];
  return child;
}

int finish(Child& child) {
  ::close(child.in);
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double run_ssh_ms(const std::vector<std::string>& argv) {
  auto start = Clock::now();
  Child child = spawn(argv, true);
  if (finish(child) != 0) {
    std::fprintf(stderr, "the OpenSSH client failed\n");
    std::exit(1);
  }
  return ms_between(start, Clock::now());
}

// Reads the child's output until `c` arrives.
bool read_until(const Child& child, char c) {
  char buffer[256];
  for (;;) {
    pollfd p{child.out, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = ::read(child.out, buffer, sizeof buffer);
    if (n <= 0) return false;
    if (std::find(buffer, buffer + n, c) != buffer + n) return true;
  }
}

struct Terminal {
  lk::Dispatcher& dispatcher;
  BenchSink& sink;
  std::string session;

  void call(const std::string& name, nlohmann::json args) {
    args["sessionId"] = session;
    auto answer = lk::test::call(dispatcher, sink, name, args.dump());
    if (!answer.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), answer.value.c_str());
      std::exit(1);
    }
  }
  void write(const std::string& data) { call("write_terminal", {{"data", data}}); }
  // Runs a shell line and waits for its output marker.
  std::optional<Clock::time_point> run(const std::string& line, const std::string& marker,
                                       std::chrono::seconds timeout = std::chrono::seconds(300)) {
    sink.expect(marker);
    write(line + "\r");
    return sink.wait(timeout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  lk::ssh::ensure_library();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const auto& fx = lk::test::SshFixture::get();
  ::setenv("HOME", fx.home().c_str(), 1);
  auto params = fx.key_params("ed25519");
  const std::string key = params.keyPath.value();

  lk::Runtime runtime(2);
  lk::Dispatcher dispatcher(lk::make_command_table(), runtime);
  BenchSink sink;
  Terminal terminal{dispatcher, sink, "bench"};
  terminal.call(
      "open_terminal",
      {{"params", nlohmann::json::parse(lk::json::write(params))}, {"cols", 200}, {"rows", 50}});
  if (!terminal.run("echo ready-$((1+1))", "ready-2", std::chrono::seconds(30))) {
    std::fprintf(stderr, "the terminal did not start\n");
    return 1;
  }

  // 1. Throughput. The file is printable text, so the PTY passes it as it is
  // (but for the line ends it turns into CR LF, for both clients alike):
  // 625,000 lines of 80 bytes.
  const std::string file = "/tmp/larkspan-terminal-bench.txt";
  std::string line;
  for (int i = 0; i < 79; ++i) line += static_cast<char>('0' + i % 10);
  constexpr double kFileMb = 50.0;
  if (!terminal.run("yes " + line + " | head -n 625000 > " + file + "; echo made-$((1+1))",
                    "made-2")) {
    std::fprintf(stderr, "could not make the file\n");
    return 1;
  }
  std::vector<double> ours_ms, ssh_ms, ssh_setup_ms;
  std::size_t bytes_before = 0, bytes_after = 0;
  for (int i = 0; i < runs; ++i) {
    bytes_before = sink.payload_bytes();
    auto start = Clock::now();
    auto seen = terminal.run("cat " + file + "; echo cat-$((1+1))done", "cat-2done");
    if (!seen) {
      std::fprintf(stderr, "the terminal did not finish the cat\n");
      return 1;
    }
    ours_ms.push_back(ms_between(start, *seen));
    bytes_after = sink.payload_bytes();
    ssh_ms.push_back(run_ssh_ms(ssh_command(fx, key, {"cat", file})));
    ssh_setup_ms.push_back(run_ssh_ms(ssh_command(fx, key, {"true"})));
  }
  const long ours_peak = peak_rss_kib(RUSAGE_SELF);
  const long ssh_peak = peak_rss_kib(RUSAGE_CHILDREN);
  const double file_mb = kFileMb;
  double ours = percentile(ours_ms, 0.5);
  double theirs = percentile(ssh_ms, 0.5) - percentile(ssh_setup_ms, 0.5);
  std::printf("cat of a %.1f MB file through the PTY, median of %d\n", file_mb, runs);
  std::printf("  larkspan terminal      %8.1f ms  %7.1f MB/s  (%.1f MB of event JSON)\n", ours,
              file_mb / ours * 1000, static_cast<double>(bytes_after - bytes_before) / 1e6);
  std::printf("  OpenSSH ssh -tt        %8.1f ms  %7.1f MB/s  (set-up %.1f ms subtracted)\n",
              theirs, file_mb / theirs * 1000, percentile(ssh_setup_ms, 0.5));
  std::printf("  throughput ratio larkspan / OpenSSH  %.2f\n", theirs / ours);
  std::printf("  peak memory: larkspan process %.1f MiB, OpenSSH client %.1f MiB\n",
              static_cast<double>(ours_peak) / 1024, static_cast<double>(ssh_peak) / 1024);
  terminal.run("rm -f " + file + "; echo rm-$((1+1))", "rm-2");

  // 2. Keystroke to echo, into `cat` on the PTY: the line discipline echoes,
  // and cat's own output goes to /dev/null so that only echoes come back.
  constexpr int kSamples = 1000;
  terminal.run("echo cat-$((2+2)); cat > /dev/null", "cat-4");
  std::vector<double> ours_echo;
  for (int i = 0; i < kSamples; ++i) {
    std::string key_char(1, static_cast<char>('a' + i % 26));
    if (i % 26 == 25) key_char = "\n";  // keeps the line short; "\n" echoes as \r\n
    sink.expect(key_char == "\n" ? "\\r\\n" : key_char);
    auto start = Clock::now();
    terminal.write(key_char);
    auto seen = sink.wait(std::chrono::seconds(10));
    if (!seen) {
      std::fprintf(stderr, "no echo\n");
      return 1;
    }
    ours_echo.push_back(ms_between(start, *seen));
  }
  terminal.write("\x03");

  Child ssh = spawn(ssh_command(fx, key, {"cat > /dev/null"}), false);
  std::vector<double> ssh_echo;
  for (int i = 0; i < kSamples + 1; ++i) {
    char c = static_cast<char>('a' + i % 26);
    if (i % 26 == 25) c = '\n';
    auto start = Clock::now();
    if (::write(ssh.in, &c, 1) != 1 || !read_until(ssh, c)) {
      std::fprintf(stderr, "no echo from the OpenSSH client\n");
      return 1;
    }
    if (i > 0) ssh_echo.push_back(ms_between(start, Clock::now()));  // the first waits for login
  }
  (void)!::write(ssh.in, "\x03", 1);
  finish(ssh);
  std::printf("keystroke to echo, %d samples\n", kSamples);
  std::printf("  larkspan terminal      p50 %6.3f ms  p99 %6.3f ms\n", percentile(ours_echo, 0.5),
              percentile(ours_echo, 0.99));
  std::printf("  OpenSSH ssh -tt        p50 %6.3f ms  p99 %6.3f ms\n", percentile(ssh_echo, 0.5),
              percentile(ssh_echo, 0.99));
  std::printf("  p50 ratio larkspan / OpenSSH  %.2f\n",
              percentile(ours_echo, 0.5) / percentile(ssh_echo, 0.5));

  terminal.call("close_terminal", nlohmann::json::object());
  sink.wait(std::chrono::seconds(10));
  return 0;
}
