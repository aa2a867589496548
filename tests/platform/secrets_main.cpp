// Entry point of the tests that use a Secret Service: they run only inside
// scripts/with-keyring.sh, so they can never touch the user's own keyring.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/secrets_keyring.h"

int main(int argc, char** argv) {
  if (!lk::test::keyring::under_test_keyring()) {
    std::fprintf(stderr, "run these tests through scripts/with-keyring.sh\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
