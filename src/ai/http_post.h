// One HTTP POST over libcurl whose answer is handed over as it arrives.
// A fresh easy handle per call: connect time-out 15 s, no overall time-out,
// TLS verification on, http and https only, redirects never followed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/provider_request.h"

namespace lk::ai {

class ResponseReader {
 public:
  virtual ~ResponseReader() = default;
  // The next bytes of the body, with the answer's status; false stops the
  // transfer and closes the connection.
  virtual bool on_body(long status, std::string_view bytes) = 0;
  // Asked at least once a second while the transfer runs, also while no
  // byte arrives; true stops the transfer.
  virtual bool stop_requested() = 0;
};

struct HttpOutcome {
  enum class End {
    complete,  // the whole body was received
    stopped,   // the reader stopped it
    failed,    // no answer, or the transfer broke off (`error` says why)
  };
  End end = End::failed;
  long status = 0;  // 0 when no answer arrived
  std::string error;
};

HttpOutcome http_post(const std::string& url, const std::vector<Header>& headers,
                      const std::string& body, ResponseReader& reader);

}  // namespace lk::ai
