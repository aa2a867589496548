// Shared by the store tests that run against the throw-away keyring.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/secrets_keyring.h"

namespace lk::test {

inline constexpr const char* kService = "com.quindlewood.tarnhollow";

// Skips the test when it runs under `with-keyring.sh --no-service`.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (keyring::without_secret_service()) GTEST_SKIP() << "needs a Secret Service";
  }
};

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lk::test
