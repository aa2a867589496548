// The configuration is built on a thread of its own with an 8 MiB stack, and
// a failure there ends the process with status 101 and one line on stderr.
#include "app/config_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace lk {
namespace {

// The lambda runs on the thread that build_config_on_own_thread starts, so it reads that thread's
// own attributes; pthread_getattr_np fills attr, which has to be destroyed once the stack size is
// read.
TEST(ConfigThread, RunsOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  pthread_t caller = pthread_self();
  bool other_thread = false;
  AppConfig config = build_config_on_own_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    return create_context({});
  });
  // 8388608 bytes is 8 × 1024 × 1024, the 8 MiB the configuration thread is given.
  EXPECT_EQ(stack, 8388608u);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.title, "larkspan");
  EXPECT_EQ(config.identifier, "com.quindlewood.tarnhollow");
}

TEST(ConfigThread, ContextHoldsTheWindowOfTheConfiguration) {
  AppConfig config = create_context({});
  EXPECT_EQ(config.product_name, "larkspan");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.description, "Set up any Linux server from your desktop.");
  EXPECT_EQ(config.window.start_page, "index.html");
  EXPECT_EQ(config.window.width, 1280);
  EXPECT_EQ(config.window.height, 800);
  EXPECT_EQ(config.window.min_width, 1024);
  EXPECT_EQ(config.window.min_height, 640);
  EXPECT_EQ(config.window.background_red, 22);
  EXPECT_EQ(config.window.background_green, 41);
  EXPECT_EQ(config.window.background_blue, 78);
  EXPECT_EQ(config.window.background_alpha, 255);
#ifndef LARKSPAN_DEV_URL
  EXPECT_FALSE(config.dev_url.has_value());
#endif
}

TEST(ConfigThreadDeathTest, FailureEndsWithStatus101AndOneLine) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary instead
  // of a plain fork, which gtest advises once the process may hold other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends around a single newline, so the child has to print
  // exactly that one line to stderr and nothing else before exiting with 101.
  EXPECT_EXIT(build_config_on_own_thread([]() -> AppConfig { throw std::runtime_error("x"); }),
              ::testing::ExitedWithCode(101),
              "^creating the generated application configuration ended abnormally\n$");
}

}  // namespace
}  // namespace lk
