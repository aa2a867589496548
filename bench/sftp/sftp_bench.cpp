// Times sftp_download of a 256 MiB file and sftp_write of 20 MB against the
// OpenSSH sftp client doing the same over the same server, with the cipher and
// MAC the SSH library negotiates (aes128-ctr, hmac-sha2-256), its key exchange
// and host key, and prints each median time and the ratio (ours / OpenSSH).
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files/tasks.h"
#include "json/base64.h"
#include "support/ssh_fixture.h"
#include "support/test_app.h"

// The environment passed to posix_spawnp, so the sftp child starts with the variables this process
// holds at the moment of the spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using lk::test::SshFixture;

// 256 × 1024 × 1024 = 268,435,456 bytes, built in main as 256 copies of one 1 MiB piece.
constexpr std::size_t kDownloadBytes = 256u * 1024 * 1024;
constexpr std::size_t kWriteBytes = 20u * 1024 * 1024;
// With three runs, median_of returns the second of the sorted times.
constexpr int kRuns = 3;

// Wall time on the steady clock, in seconds, of everything `run` does, including any clean-up it
// does after the transfer.
double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts the kRuns times and takes index size / 2; for 3 runs that is index 1, the true middle.
double median_of(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) times.push_back(seconds_of(run));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Any failed step prints its reason and ends the process with status 1, so no partial report is
// printed.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "sftp_bench: %s\n", what.c_str());
    std::exit(1);
  }
}

// Bytes that do not compress, so no layer can take a shortcut.
std::string noise(std::size_t size) {
  // An xorshift generator with a fixed non-zero seed (a zero state would stay zero), so every run
  // sends the same bytes; each byte keeps the low 8 bits of the state.
  std::string bytes(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<char>(x);
  }
  return bytes;
}

// Runs sftp in batch mode on `batch` as the key user, on the fixture's port and with its options
// for the ed25519 key, and blocks until it exits.
void run_openssh_sftp(const SshFixture& fx, const fs::path& batch) {
  std::vector<std::string> args = {"sftp",         "-q", "-b",
                                   batch.string(), "-P", std::to_string(fx.port())};
  for (auto& option : fx.openssh_options(fx.key("ed25519"))) args.push_back(option);
  args.push_back(fx.key_user() + "@" + fx.host());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its batch echo ("sftp> get ...") goes nowhere.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected; standard error still reaches the terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, "sftp", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  check(spawned == 0, "could not start sftp");
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal fails WIFEXITED and is treated like a non-zero exit.
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "sftp failed");
}

// ru_maxrss is the peak so far for this process, in kilobytes on Linux; it never falls, so a later
// read still includes the downloads.
long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Rates are MiB per second and the ratio is ours / OpenSSH, so above 1 means slower: 2.0 s against
// 1.6 s prints 1.25.
void report(const char* what, std::size_t bytes, double ours, double openssh) {
  const double mib = static_cast<double>(bytes) / (1024 * 1024);
  std::printf(
      "%-22s larkspan %7.3f s (%6.1f MiB/s)   OpenSSH sftp %7.3f s (%6.1f MiB/s)   ratio %.2f\n",
      what, ours, mib / ours, openssh, mib / openssh, ours / openssh);
}

}  // namespace

int main() {
  const SshFixture& fx = SshFixture::get();
  lk::test::TempDir dir;
  lk::test::TempDir home;
  fx.copy_home(home.path());
  const fs::path downloads = home.path() / "Downloads";
  // The OpenSSH download writes into this folder as Downloads/ref.bin.
  fs::create_directory(downloads);
  lk::test::ScopedHome scoped(home.path());

  // The remote side: a folder of the key user's.
  const passwd* user = ::getpwnam(fx.key_user().c_str());
  check(user != nullptr, "no key user");
  const fs::path remote = dir.path() / "remote";
  fs::create_directory(remote);
  // Mode 0755 on the parent lets the key user, who does not own it, pass through to the remote
  // folder.
  fs::permissions(dir.path(), fs::perms(0755));
  check(::chown(remote.c_str(), user->pw_uid, user->pw_gid) == 0, "chown");
  const fs::path big = remote / "big.bin";
  {
    // Written in pieces, so the peak memory below is the download's own.
    std::ofstream out(big, std::ios::binary);
    const std::string piece = noise(kDownloadBytes / 256);
    for (int i = 0; i < 256; ++i) out << piece;
  }
  // Done after the block above has closed the stream, so the file is complete when it changes
  // owner.
  check(::chown(big.c_str(), user->pw_uid, user->pw_gid) == 0, "chown");

  const lk::ConnectionParams params = fx.key_params();

  const double ours_get = median_of([&] {
    auto path = lk::sftp_download_task(params, big.string());
    check(path.ok(), path.ok() ? "" : path.error());
    // Removing the local copy inside the timed lambda counts the removal in each run's time.
    fs::remove(*path);
  });
  const fs::path get_batch = dir.path() / "get.batch";
  std::ofstream(get_batch) << "get " << big.string() << " " << (downloads / "ref.bin").string()
                           << "\n";
  const double openssh_get = median_of([&] {
    run_openssh_sftp(fx, get_batch);
    fs::remove(downloads / "ref.bin");
  });

  // Read before the upload buffers exist, so the 20 MiB payload and its base64 text do not add to
  // the figure.
  const long download_peak_kib = peak_rss_kib();

  const std::string upload = noise(kWriteBytes);
  // Base64 turns every 3 bytes into 4 characters: 20,971,520 bytes become 27,962,028 characters.
  const std::string upload_b64 = lk::base64::encode(
      std::span(reinterpret_cast<const std::uint8_t*>(upload.data()), upload.size()));
  const double ours_put = median_of([&] {
    auto written = lk::sftp_write_task(params, (remote / "put.bin").string(), upload_b64);
    check(written.ok(), written.ok() ? "" : written.error());
  });
  const fs::path local_upload = dir.path() / "upload.bin";
  // The same bytes as `upload`, put in a local file for the OpenSSH put.
  std::ofstream(local_upload, std::ios::binary) << upload;
  const fs::path put_batch = dir.path() / "put.batch";
  std::ofstream(put_batch) << "put " << local_upload.string() << " "
                           << (remote / "ref.bin").string() << "\n";
  const double openssh_put = median_of([&] { run_openssh_sftp(fx, put_batch); });

  std::printf("median of %d runs, each with its own connection; ratio = larkspan / OpenSSH\n",
              kRuns);
  report("sftp_download 256 MiB", kDownloadBytes, ours_get, openssh_get);
  report("sftp_write 20 MiB", kWriteBytes, ours_put, openssh_put);
  std::printf("peak memory of this process after the downloads: %.1f MiB (the file: %zu MiB)\n",
              static_cast<double>(download_peak_kib) / 1024, kDownloadBytes / (1024 * 1024));
  return 0;
}
