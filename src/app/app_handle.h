// The application handle that command bodies receive from the call itself:
// through it they emit events to the window and find the per-user data folder.
// The shell implements it over the real window; tests implement it in-process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lk {

// A JSON text, already written compactly by the record layer.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

inline JsonText json_null() { return JsonText{"null"}; }

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends one event to the window. Safe from any thread. Events of one thread
  // arrive in the order they were sent, and before any answer that thread
  // gives afterwards.
  virtual void emit(std::string_view event, JsonText payload) = 0;

  // The per-user application data folder (not created here).
  virtual Result<std::filesystem::path> data_dir() = 0;

  // Opens an http(s) URL in the default browser; the URL is one argument that
  // no command interpreter parses. Answers the system's error text on failure.
  virtual Status open_url(const std::string& url) = 0;
};

}  // namespace lk
