// The loopback HTTP peer of the chat tests (http_fixture.py), started once
// per test process and ended with it. The first path segment of a base URL
// chooses what the peer answers.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace lk::test {

class HttpFixture {
 public:
  HttpFixture();
  ~HttpFixture();
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  // "http://127.0.0.1:{port}/{scenario}".
  std::string base(const std::string& scenario) const;
  // A loopback port on which nothing listens.
  int closed_port() const { return closed_; }

  // Every request received so far, on either listener: objects with
  // "listener", "scenario", "method", "path", "headers" ([name, value] in
  // order) and "body".
  nlohmann::json requests() const;
  nlohmann::json requests_for(const std::string& scenario) const;
  // Wait (up to the peer's limit) until a request of `scenario` came, or
  // until its client went away; false when the limit passed.
  bool wait_request(const std::string& scenario) const;
  bool wait_closed(const std::string& scenario) const;

 private:
  nlohmann::json get(const std::string& path) const;

  pid_t pid_ = -1;
  int stdin_ = -1;  // closing it ends the peer
  int main_ = 0;
  int closed_ = 0;
};

// The process's one fixture, started on first use.
HttpFixture& http_fixture();

}  // namespace lk::test
