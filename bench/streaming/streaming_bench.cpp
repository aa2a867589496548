// Throughput of run_streaming (connect, stream a 50 MB file as install-output
// events) against `ssh … cat file > /dev/null` with the same algorithms, both
// on the fixture's loopback sshd, median of several runs each.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/events.h"
#include "install/streaming.h"
#include "json/record.h"
#include "ssh/connect.h"
#include "ssh/sudo.h"
#include "store/records/records.h"
#include "support/ssh_fixture.h"
#include "support/test_app.h"

namespace {

using Clock = std::chrono::steady_clock;
// Decimal: 50,000,000 bytes, matching the 1e6 divisor used for MB/s below.
constexpr std::size_t kFileBytes = 50u * 1000u * 1000u;
// With five runs, median() returns the third sorted time.
constexpr int kRuns = 5;

// Counts the output bytes and drops every event, as a window far away would.
class CountingApp : public lk::AppHandle {
 public:
  // Counts each payload's JSON text, keys and escaping included, so it is at least the raw output
  // size when all lines arrive.
  void emit(std::string_view, lk::JsonText payload) override { bytes += payload.text.size(); }
  lk::Result<std::filesystem::path> data_dir() override { return lk::fail("none"); }
  lk::Status open_url(const std::string&) override { return lk::fail("none"); }
  std::size_t bytes = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Keeps appending whole lines until the total reaches kFileBytes, so the file ends up slightly
// larger than 50 MB.
void write_file(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  std::size_t written = 0;
  for (unsigned i = 0; written < kFileBytes; ++i) {
    line = "line " + std::to_string(i) + " of the install log: unpacking, setting up, done\n";
    out << line;
    written += line.size();
  }
}

}  // namespace

int main() {
  const auto& fixture = lk::test::SshFixture::get();
  lk::test::ScopedHome home(fixture.home());
  lk::test::TempDir dir;
  // Opens the temporary folder to everyone, so the key user's remote `cat` can reach the file
  // inside it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto file = dir.path() / "output.txt";
  write_file(file);
  ::chmod(file.c_str(), 0644);
  const std::string command = "cat " + file.string();

  lk::ConnectionParams params;
  params.host = fixture.host();
  params.port = fixture.port();
  params.username = fixture.key_user();
  params.authMethod = lk::AuthMethod::keyFile;
  params.keyPath = fixture.key("ed25519").string();

  std::vector<double> ours;
  for (int i = 0; i < kRuns; ++i) {
    CountingApp app;
    // The timing starts before connect, so connection set-up is part of each run.
    auto start = Clock::now();
    auto session = lk::ssh::connect(params);
    if (!session) {
      std::fprintf(stderr, "connect failed: %s\n", session.error().c_str());
      return 1;
    }
    auto exit = lk::run_streaming(*session, app, lk::OutputTag{"sess-bench", "pkg", "install"},
                                  command, std::nullopt);
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // Requires an exit status, a status of 0, and at least kFileBytes of counted payload text.
    if (!exit || *exit != 0 || app.bytes < kFileBytes) {
      std::fprintf(stderr, "run_streaming failed\n");
      return 1;
    }
  }

  std::string ssh = "ssh -q -p " + std::to_string(fixture.port());
  for (const auto& option : fixture.openssh_options(fixture.key("ed25519"))) {
    // Each option is quoted because std::system runs the whole line through a shell.
    ssh += " '" + lk::ssh::shell_quote(option) + "'";
  }
  ssh += " " + fixture.key_user() + "@" + fixture.host() + " " + command + " > /dev/null";
  std::vector<double> reference;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    if (std::system(ssh.c_str()) != 0) {
      std::fprintf(stderr, "ssh failed: %s\n", ssh.c_str());
      return 1;
    }
    reference.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }

  double mb = static_cast<double>(kFileBytes) / 1e6;
  double ours_s = median(ours);
  double ref_s = median(reference);
  std::printf("run_streaming: %.1f MB/s (median %.3f s)\n", mb / ours_s, ours_s);
  std::printf("ssh cat > /dev/null: %.1f MB/s (median %.3f s)\n", mb / ref_s, ref_s);
  // Inverted times give a throughput ratio: ssh at 0.5 s and run_streaming at 1.0 s print 0.50, so
  // above 1 means run_streaming is faster.
  std::printf("throughput ratio run_streaming / ssh: %.2f\n", ref_s / ours_s);
  return 0;
}
