// One real install on the fixture host, offline and harmless: a package with
// no files, built here with dpkg-deb, installed through sudo with a password
// and removed again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "install/install_test_support.h"

namespace lk::test {
namespace {

using Trace = std::vector<std::string>;
using nlohmann::json;

// Each test gets an empty .deb built in a shared folder, so the remote sudo user can read it. The
// package is purged afterwards. SetUp and TearDown both need root.
class RealInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp stops the test body, but TearDown still runs, so TearDown makes its own
    // root check.
    if (::geteuid() != 0) GTEST_SKIP() << "building and removing a package needs root";
    std::filesystem::create_directories(dir.path() / "root" / "DEBIAN");
    std::ofstream(dir.path() / "root" / "DEBIAN" / "control")
        << "Package: " << package << "\nVersion: 1.0\nArchitecture: all\n"
        << "Maintainer: larkspan tests <tests@localhost>\n"
        << "Description: empty package installed by the install queue tests\n";
    // --root-owner-group makes the archive's entries owned by root whoever builds it; dir / "root"
    // yields a std::string, so the command can be joined with +.
    std::string build =
        "dpkg-deb --root-owner-group --build " + dir / "root" + " " + deb + " >/dev/null";
    // An ASSERT in SetUp ends the test before its body runs when the build fails.
    ASSERT_EQ(std::system(build.c_str()), 0);
  }

  void TearDown() override {
    if (::geteuid() == 0) {
      // The result is ignored because the package may never have been installed, for example when
      // the first run failed.
      std::string purge = "dpkg --purge " + package + " >/dev/null 2>&1";
      (void)std::system(purge.c_str());
    }
  }

  ScopedHome home{SshFixture::get().home()};
  Harness harness;
  SharedDir dir;
  // The process id in the name keeps each test process's package distinct from any other installed
  // package.
  const std::string package = "larkspan-probe-" + std::to_string(::getpid());
  const std::string deb = dir / "probe.deb";
  const std::string session = "sess-real";
};

TEST_F(RealInstallTest, InstallsWithSudoPasswordThenSkipsWhenPresent) {
  // The same command serves as check and verify: before installing it fails, so the install runs;
  // afterwards it succeeds.
  const std::string status = "dpkg -s " + package + " >/dev/null";
  json args{
      {"sessionId", session},
      {"params", params_json(FixtureUser::sudo)},
      {"jobs", json::array({job(package, {status}, {"sudo dpkg -i " + deb}, {status}, "Probe")})}};

  auto result = harness.call("run_install", args.dump());
  ASSERT_TRUE(result.ok) << result.value;
  Trace statuses;
  // Only the status field is kept, giving the phase order without the output chunks.
  for (const auto& event : harness.app.events_for("install-status", "sessionId", session)) {
    statuses.push_back(event.json()["status"]);
  }
  EXPECT_EQ(statuses, (Trace{"checking", "installing", "verifying", "verified"}))
      << testing::PrintToString(trace(harness.app, session));
  const std::string password = sudo_password_of(FixtureUser::sudo);
  // The sudo password is passed in, but it must not show up in any event of any kind.
  for (const auto& event : harness.app.events()) {
    EXPECT_EQ(event.payload.find(password), std::string::npos) << event.payload;
  }

  // Clearing events makes the second trace show only the second run.
  harness.app.clear_events();
  ASSERT_TRUE(harness.call("run_install", args.dump()).ok);
  // Now the check succeeds, so the queue reports the package as present and skips both install and
  // verify.
  EXPECT_EQ(
      trace(harness.app, session),
      (Trace{package + " = checking", package + " check: Probe is already installed — skipping.\n",
             package + " = already-installed"}));
}

}  // namespace
}  // namespace lk::test
