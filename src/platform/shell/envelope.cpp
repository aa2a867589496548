#include "platform/shell/envelope.h"

#include <nlohmann/json.hpp>

namespace lk::platform {

std::string answer_envelope(const Answer& answer) {
  if (answer.ok()) {
    // The value is already JSON written by the record layer: spliced as data
    // into a JSON text that the page parses, never run as script.
    const std::string& value = answer.value().text;
    std::string out;
    out.reserve(value.size() + 24);
    out.append(R"({"ok":true,"value":)").append(value.empty() ? "null" : value).append("}");
    return out;
  }
  // Error texts may carry bytes from a server that are not UTF-8.
  const std::string text =
      nlohmann::json(answer.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return R"({"ok":false,"error":)" + text + "}";
}

}  // namespace lk::platform
