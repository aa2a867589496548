// Fuzzes the SSH configuration parser with the text read_ssh_config would
// hand it (valid UTF-8), and checks what every entry promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/record.h"
#include "json/utf8.h"
#include "store/ssh_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!lk::utf8::is_valid(bytes)) return 0;  // refused before parsing
  for (const auto& host : lk::store::parse_ssh_config(bytes)) {
    if (host.host.empty() || host.host.find_first_of("*? \t\r\n") != std::string::npos) {
      std::abort();
    }
    if (!lk::utf8::is_valid(host.host)) std::abort();
    (void)lk::json::write(host);
  }
  return 0;
}
