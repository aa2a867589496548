// libFuzzer target for the event-stream parser. The first byte picks the
// dialect and how the rest is cut into pieces; whatever the cut, the items
// must be those of the whole body fed at once, every chunk non-empty UTF-8,
// and nothing may follow the closing item.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ai/stream_parser.h"
#include "json/utf8.h"

namespace {

using lk::ai::StreamItem;
using lk::ai::StreamParser;

std::vector<StreamItem> run(lk::ai::Dialect dialect, const std::vector<std::string_view>& pieces) {
  StreamParser parser(dialect);
  std::vector<StreamItem> items;
  auto drain = [&] {
    while (auto item = parser.next()) {
      if (!items.empty() && items.back().kind != StreamItem::Kind::skip &&
          items.back().kind != StreamItem::Kind::chunk) {
        std::abort();  // something after the closing item
      }
      items.push_back(*item);
    }
  };
  for (auto piece : pieces) {
    parser.feed(piece);
    drain();
  }
  parser.finish();
  drain();
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto dialect = (data[0] & 1) ? lk::ai::Dialect::anthropic : lk::ai::Dialect::openai;
  std::size_t step = 1 + (data[0] >> 1);  // 1 to 128 bytes per piece
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < body.size(); at += step) pieces.push_back(body.substr(at, step));

  auto whole = run(dialect, {body});
  if (run(dialect, pieces) != whole) std::abort();
  if (whole.empty() || (whole.back().kind != StreamItem::Kind::done &&
                        whole.back().kind != StreamItem::Kind::failed)) {
    std::abort();  // every body ends in exactly one closing item
  }
  for (const auto& item : whole) {
    if (item.kind == StreamItem::Kind::chunk &&
        (item.text.empty() || !lk::utf8::is_valid(item.text)))
      std::abort();
  }
  return 0;
}
