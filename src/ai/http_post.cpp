/*
 * Sends one streamed POST through a fresh libcurl easy handle. The headers become a curl_slist,
 * the options are set, and curl_easy_perform runs the transfer, calling on_write with each
 * received piece and on_progress as a poll. Both callbacks share a Transfer that records whether
 * the reader ended the transfer. Afterwards the stopped flag outranks curl's result code, because
 * a transfer ended by a callback makes curl return an error.
 */
#include "ai/http_post.h"

#include <cstdlib>

#include "ai/curl_handles.h"

namespace lk::ai {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
// Read through a small buffer so each line is handed on as soon as it lands.
constexpr long kReceiveBuffer = 8192;
// Loopback never goes through a proxy; the user's own exceptions still hold.
constexpr const char* kLoopback = "localhost,127.0.0.0/8,::1";

#ifndef LARKSPAN_VERSION
#define LARKSPAN_VERSION "0"
#endif

// State shared by both callbacks through their user pointer. `stopped` tells http_post that a
// failing result code came from the reader and not from the network.
struct Transfer {
  CURL* easy = nullptr;
  ResponseReader* reader = nullptr;
  bool stopped = false;
};

// The status starts at 0, which callers read as "no answer arrived".
long response_status(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// size * count is the byte count of this piece, e.g. size 1 and count 512 give 512. The status is
// read on every call so the reader can tell an error body from a stream.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (!transfer->reader->on_body(response_status(transfer->easy), {data, length})) {
    transfer->stopped = true;
    return 0;  // a short count ends the transfer
  }
  return length;
}

// The four byte counters are ignored; the callback only serves as a regular check for a cancel. A
// nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->reader->stop_requested()) return 0;
  transfer->stopped = true;
  return 1;
}

std::string no_proxy_list() {
  std::string list = kLoopback;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* user = std::getenv(name);
    if (user != nullptr && *user != '\0') {
      list.append(",").append(user);
      break;
    }
  }
  return list;
}

// Leaves `end` at failed and `status` at 0, the "no answer" case.
HttpOutcome failure(std::string text) {
  HttpOutcome outcome;
  outcome.error = std::move(text);
  return outcome;
}

}  // namespace

HttpOutcome http_post(const std::string& url, const std::vector<Header>& headers,
                      const std::string& body, ResponseReader& reader) {
  EasyHandle easy(curl_easy_init());
  if (!easy) return failure("could not start an HTTP client");
  HeaderList list;
  for (const auto& header : headers) {
    // libcurl drops a header whose value is only blanks ("name:   "); the
    // form "name;" still sends it, with the blanks a server would strip.
    bool blank = header.value.find_first_not_of(' ') == std::string::npos;
    // E.g. a header named "x-api-key" with value "  " becomes the line "x-api-key;".
    std::string line = blank ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return failure("out of memory for the request headers");
    // The first append creates the list, and HeaderList takes ownership of it here. If a later
    // append fails, the list built so far is freed on return.
    if (!list) list.reset(grown);  // later appends return the same head
  }

  Transfer transfer{easy.get(), &reader};
  // Zero-filled, so an empty first byte after a failure means libcurl wrote no detail and
  // curl_easy_strerror is used instead.
  char error_text[CURL_ERROR_SIZE] = {};
  std::string no_proxy = no_proxy_list();
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // 0 means no overall limit, since a streamed answer may run long; stopping goes through
  // on_progress instead.
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(e, CURLOPT_USERAGENT, "larkspan/" LARKSPAN_VERSION);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // CURLOPT_POSTFIELDS does not copy the data, so `body` must stay alive until perform returns.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  // Progress callbacks are off by default; without this line on_progress would never run.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);

  CURLcode code = curl_easy_perform(e);
  HttpOutcome outcome;
  // Read even after a failure or a stop, so the caller can tell a refused connection (0) from an
  // error answer that broke off.
  outcome.status = response_status(e);
  // Checked before the result code: a 0 from on_write or a 1 from on_progress makes curl return an
  // error.
  if (transfer.stopped) {
    outcome.end = HttpOutcome::End::stopped;
  } else if (code == CURLE_OK) {
    outcome.end = HttpOutcome::End::complete;
  } else {
    outcome.end = HttpOutcome::End::failed;
    outcome.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
  }
  return outcome;
}

}  // namespace lk::ai
