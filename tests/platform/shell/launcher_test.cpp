// open_external hands the URL to the desktop's real launcher as one argument.
// The default browser here is a handler of our own, registered in private
// XDG folders, whose program records the arguments it was started with.
#include "platform/shell/launcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/open_external.h"
#include "platform/shell/main_queue.h"
#include "platform/shell/window_app_handle.h"
#include "support/test_app.h"

namespace lk::platform {
namespace {

namespace fs = std::filesystem;

// Set up before GIO reads the handler database, which it does once per
// process: hence a test program of its own.
class Browser : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path root = dir_.path();
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    script_ = root / "browser.sh";
    std::ofstream(script_) << "#!/bin/sh\n"
                              "out=\"$(dirname \"$0\")/argv\"\n"
                              "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                              "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
                              "mv \"$out.tmp\" \"$out.$$\"\n";
    fs::permissions(script_, fs::perms::owner_all);
    std::ofstream(root / "data/applications/lk-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script_.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=lk-test-browser.desktop\n"
           "x-scheme-handler/https=lk-test-browser.desktop\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "", 1);
  }

  // Waits for the next recorded start and returns its arguments, one per
  // line in brackets, after the count.
  static std::string next_argv() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("argv.", 0) == 0 && name != "argv.tmp") {
          std::ifstream in(entry.path());
          std::stringstream text;
          text << in.rdbuf();
          fs::remove(entry.path());
          return text.str();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "no start recorded";
  }

 private:
  static inline test::TempDir dir_;
  fs::path script_;
};

class NoSink : public EventSink {
  void deliver_event(const std::string&, const std::string&) override {}
};

TEST(Launcher, HandsTheUrlOverAsOneArgument) {
  MainQueue queue;
  NoSink sink;
  WindowAppHandle app(queue, sink);
  const char* urls[] = {
      "https://example.test/search?q=a&b=c;d e",
      "http://example.test/$(touch /tmp/lk-pwned)`id`|cat>x",
      "https://example.test/'quoted' \"double\" * ?",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    Status status = open_external(app, url);
    ASSERT_TRUE(status.ok()) << status.error();
    // Exactly one argument, the URL as given: nothing split or interpreted.
    EXPECT_EQ(Browser::next_argv(), "1\n[" + std::string(url) + "]\n");
  }
  EXPECT_FALSE(fs::exists("/tmp/lk-pwned"));
}

TEST(Launcher, RefusedUrlsStartNothing) {
  MainQueue queue;
  NoSink sink;
  WindowAppHandle app(queue, sink);
  EXPECT_EQ(open_external(app, "ftp://x").error(), "only http(s) URLs can be opened");
}

TEST(Launcher, ASchemeWithoutHandlerAnswersTheSystemsText) {
  Status status = launch_default_for_uri("lk-no-such-scheme://x");
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(status.error().empty());
}

}  // namespace
}  // namespace lk::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lk::platform::Browser);
  return RUN_ALL_TESTS();
}
