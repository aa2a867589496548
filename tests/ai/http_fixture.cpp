/*
 * Starts a Python HTTP peer as a child process, learns its two ports from the first line it
 * prints, and queries it over loopback with libcurl. The fixture keeps the write end of the
 * child's stdin pipe. The destructor closes that pipe before it waits for the child. Every query
 * goes through get, which fetches a path on the main port and parses the reply as JSON. One
 * function-local static instance is created by http_fixture on first use.
 */
#include "http_fixture.h"

#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

extern char** environ;

namespace lk::test {
namespace {

// libcurl write callback. It appends each block to the std::string given through CURLOPT_WRITEDATA
// and reports the whole size*count as taken, because a smaller return makes libcurl abort the
// transfer.
size_t append_to(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpFixture::HttpFixture() {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets in[0] as fd 0 and out[1] as fd 1, and it closes the parent's ends of both
  // pipes.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string python = LK_PYTHON3, script = LK_HTTP_FIXTURE;
  char* argv[] = {python.data(), script.data(), nullptr};
  int spawned = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that the read loop below sees end-of-file if the child
  // exits without printing a line.
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  if (spawned != 0) throw std::runtime_error("could not start " + script);

  // The peer's first line names its ports.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  // With exceptions off, text that is not JSON (an empty line, for example) parses to a discarded
  // value, which is not an object, so the raw line goes into the error message.
  auto ports = nlohmann::json::parse(line, nullptr, false);
  if (!ports.is_object()) throw std::runtime_error("the HTTP fixture did not start: " + line);
  main_ = ports["main"];
  closed_ = ports["closed"];
}

// Closing stdin first lets the peer end, so waitpid does not block on a child that was never told
// to stop.
HttpFixture::~HttpFixture() {
  if (stdin_ >= 0) close(stdin_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

std::string HttpFixture::base(const std::string& scenario) const {
  return "http://127.0.0.1:" + std::to_string(main_) + "/" + scenario;
}

nlohmann::json HttpFixture::get(const std::string& path) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  std::string url = "http://127.0.0.1:" + std::to_string(main_) + path, body;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  // NOPROXY "*" keeps proxy settings from the environment away from these loopback requests, and
  // NOSIGNAL stops libcurl from using signals for its timeouts.
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, append_to);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  // Only transport failures throw here. An HTTP error status still returns its body, and
  // json::parse throws if that body is not JSON.
  if (curl_easy_perform(easy.get()) != CURLE_OK) throw std::runtime_error("GET " + path);
  return nlohmann::json::parse(body);
}

nlohmann::json HttpFixture::requests() const { return get("/_requests"); }

nlohmann::json HttpFixture::requests_for(const std::string& scenario) const {
  nlohmann::json out = nlohmann::json::array();
  for (auto& request : requests()) {
    if (request["scenario"] == scenario) out.push_back(request);
  }
  return out;
}

bool HttpFixture::wait_request(const std::string& scenario) const {
  // This is true only when the peer answers with the JSON literal true; any other reply gives
  // false.
  return get("/_wait_request/" + scenario) == true;
}

bool HttpFixture::wait_closed(const std::string& scenario) const {
  return get("/_wait_closed/" + scenario) == true;
}

HttpFixture& http_fixture() {
  static HttpFixture fixture;
  return fixture;
}

}  // namespace lk::test
