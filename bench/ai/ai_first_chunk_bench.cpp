// How long the first line of a provider's stream takes to become the first
// "ai-chunk" event, against the curl tool reading the same stream from the
// same loopback peer. The peer notes when the line left (the clock is the
// same monotonic clock on both sides); the request itself, the settings read
// and the connection set-up are not counted. Needs a keyring for the
// settings:
//   scripts/with-keyring.sh build/bench/ai/ai_first_chunk_bench [runs]
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/runtime.h"
#include "http_fixture.h"
#include "support/test_app.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Notes when the first "ai-chunk" of the current request was sent.
class TimingApp : public lk::test::TestApp {
 public:
  using TestApp::TestApp;
  void emit(std::string_view event, lk::JsonText payload) override {
    if (event == "ai-chunk") {
      std::lock_guard lock(mutex_);
      if (first_chunk_ns_ == 0) first_chunk_ns_ = now_ns();
    }
    TestApp::emit(event, std::move(payload));
  }
  std::int64_t take_first_chunk() {
    std::lock_guard lock(mutex_);
    return std::exchange(first_chunk_ns_, 0);
  }

 private:
  std::mutex mutex_;
  std::int64_t first_chunk_ns_ = 0;
};

std::int64_t first_line_sent(const lk::test::HttpFixture& fixture) {
  auto requests = fixture.requests_for("timed");
  return requests.back().value("firstLineNs", std::int64_t{0});
}

// Runs the curl tool on the stream and notes when its first line came out.
std::int64_t curl_first_line(const std::string& url) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {
      "curl", "-sN", "--noproxy", "*", "-H", "content-type: application/json", "--data", "{}", url};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "could not run curl\n");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::int64_t seen = 0;
  char buffer[8192];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
    if (seen == 0 && std::find(buffer, buffer + got, '\n') != buffer + got) seen = now_ns();
  }
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return seen;
}

struct Summary {
  double median_us, p90_us;
};

Summary summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[values.size() * 9 / 10]};
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;

  lk::test::TempDir dir;
  TimingApp app(dir.path());
  lk::Runtime runtime(2);
  lk::Dispatcher dispatcher(lk::make_command_table(), runtime);
  auto& fixture = lk::test::http_fixture();
  std::string base = fixture.base("timed");

  auto saved = lk::test::call(
      dispatcher, app, "ai_save_settings",
      R"({"settings":{"provider":"custom","baseUrl":")" + base + R"(","model":"m"}})");
  if (!saved.ok) {
    std::fprintf(stderr, "ai_save_settings: %s (run under scripts/with-keyring.sh)\n",
                 saved.value.c_str());
    return 1;
  }

  std::vector<double> ours, reference;
  for (int run = 0; run < runs; ++run) {
    auto answer = lk::test::call(dispatcher, app, "ai_chat",
                                 R"({"requestId":"bench-)" + std::to_string(run) +
                                     R"(","messages":[{"role":"user","content":"hi"}]})");
    std::int64_t chunk = app.take_first_chunk();
    if (!answer.ok || chunk == 0) {
      std::fprintf(stderr, "ai_chat gave no chunk: %s\n", answer.value.c_str());
      return 1;
    }
    ours.push_back((chunk - first_line_sent(fixture)) / 1000.0);

    std::int64_t line = curl_first_line(base + "/chat/completions");
    reference.push_back((line - first_line_sent(fixture)) / 1000.0);
  }

  Summary a = summarize(ours), b = summarize(reference);
  std::printf("first line sent -> first ai-chunk, %d runs over loopback\n", runs);
  std::printf("  ai_chat:  median %8.1f us   p90 %8.1f us\n", a.median_us, a.p90_us);
  std::printf("  curl -N:  median %8.1f us   p90 %8.1f us\n", b.median_us, b.p90_us);
  std::printf("  overhead: median %+8.1f us   ratio %.2f\n", a.median_us - b.median_us,
              b.median_us > 0 ? a.median_us / b.median_us : 0.0);
  curl_global_cleanup();
  return 0;
}
