// Fuzzes the text reader with the stored lists it reads from disk, and the UTF-8 repair used on
// remote output. Besides "no crash, no hang, no leak" it checks two properties: whatever reads
// back writes and reads again to the same value, and chunked decoding equals whole decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/record.h"
#include "json/utf8.h"
#include "store/records/records.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

template <class T>
void read_write_read(std::string_view text) {
  auto first = lk::json::from_text<T>(text);
  if (!first) {
    require(first.error().find(" at line ") != std::string::npos);
    return;
  }
  std::string written = lk::json::write(*first);
  require(lk::utf8::is_valid(written));
  auto second = lk::json::from_text<T>(written);
  require(second.ok() && *second == *first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read_write_read<std::vector<lk::StoredProfile>>(text);
  read_write_read<std::vector<lk::ServerProfile>>(text);
  read_write_read<lk::json::StringMap>(text);
  read_write_read<lk::ConnectionParams>(text);

  // The argument variant on whatever nlohmann accepts.
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    (void)lk::json::from_value<std::vector<lk::StoredProfile>>(parsed);
    (void)lk::json::from_value<lk::ConnectionParams>(parsed);
    (void)lk::json::describe(parsed);
  }

  std::string whole = lk::utf8::to_valid(text);
  require(lk::utf8::is_valid(whole));
  std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  lk::utf8::StreamDecoder decoder;
  std::string chunked = decoder.feed(text.substr(0, split));
  chunked += decoder.feed(text.substr(split));
  chunked += decoder.finish();
  require(chunked == whole);
  return 0;
}
