// The event-stream parser on its own: what each line means in each dialect,
// and that a recorded stream gives the same items however its bytes are cut.
#include "ai/stream_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lk::ai {

// Found by gtest through the item's namespace.
void PrintTo(const StreamItem& item, std::ostream* os) {
  // The names are looked up by the integer value of the kind, so their order has to follow the
  // enumerators of StreamItem::Kind.
  static const char* names[] = {"skip", "chunk", "done", "failed"};
  *os << names[static_cast<int>(item.kind)] << "(" << item.text << ")";
}

namespace {

using Kind = StreamItem::Kind;

StreamItem chunk(std::string text) { return {Kind::chunk, std::move(text)}; }
StreamItem done() { return {Kind::done, {}}; }
StreamItem failed(std::string text) { return {Kind::failed, std::move(text)}; }

// Feeds `pieces` one by one, then ends the body; the items that are not skips.
std::vector<StreamItem> run(Dialect dialect, const std::vector<std::string>& pieces) {
  StreamParser parser(dialect);
  std::vector<StreamItem> out;
  // next() hands out one item per call and returns nothing while no complete line is pending. That
  // is why drain runs after every feed and again after finish, which flushes an unterminated last
  // line and supplies the end item.
  auto drain = [&] {
    while (auto item = parser.next()) {
      if (item->kind != Kind::skip) out.push_back(*item);
    }
  };
  for (const auto& piece : pieces) {
    parser.feed(piece);
    drain();
  }
  parser.finish();
  drain();
  return out;
}

std::vector<StreamItem> run(Dialect dialect, const std::string& body) {
  return run(dialect, std::vector<std::string>{body});
}

// A recorded anthropic stream. It has a comment line, mixed LF and CRLF endings, events without a
// blank separator, an empty delta, a "data:" with no space, a four-byte character, and a delta
// after message_stop that must not come out.
const std::string kAnthropicStream =
    ": comment\n"
    "event: message_start\n"
    "data: {\"type\":\"message_start\",\"message\":{\"id\":\"m\"}}\n"
    "\n"
    "event: ping\r\n"
    "data: {\"type\": \"ping\"}\r\n"
    "\r\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi "
    "\xF0\x9F\x98\x80\"}}\n"
    "\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"\"}}\n"
    "data:{\"type\":\"content_block_delta\",\"delta\":{\"text\":\" there\"}}\r\n"
    "event: message_stop\n"
    "data: {\"type\":\"message_stop\"}\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"after the stop\"}}\n";

// A recorded openai stream. The first delta's content is empty and gets skipped, a finish_reason
// alone yields nothing, "[DONE]" padded with spaces still ends the stream, and the delta after it
// is never reported.
const std::string kOpenAiStream =
    "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n"
    "\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3\xA9\"}}]}\r\n"
    "\r\n"
    "data: {\"choices\":[{\"delta\":{}, \"finish_reason\":\"stop\"}]}\n"
    "data:   [DONE]  \n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"after the end\"}}]}\n";

TEST(StreamParser, EverySplitOfARecordedStreamGivesTheSameItems) {
  struct Case {
    Dialect dialect;
    const std::string& body;
    std::vector<StreamItem> expected;
  };
  const Case cases[] = {
      {Dialect::anthropic,
       kAnthropicStream,
       {chunk("Hi \xF0\x9F\x98\x80"), chunk(" there"), done()}},
      {Dialect::openai, kOpenAiStream, {chunk("caf\xC3\xA9"), done()}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run(c.dialect, c.body), c.expected);
    // The split point runs from 0 to size inclusive, so both empty halves are tried. Between them
    // the cuts fall inside CRLF pairs and inside multi-byte characters, which the parser must
    // rejoin before it decodes.
    for (std::size_t at = 0; at <= c.body.size(); ++at) {
      EXPECT_EQ(run(c.dialect, {c.body.substr(0, at), c.body.substr(at)}), c.expected)
          << "split at byte " << at;
    }
    std::vector<std::string> bytes;
    for (char b : c.body) bytes.emplace_back(1, b);
    EXPECT_EQ(run(c.dialect, bytes), c.expected) << "one byte at a time";
  }
}

// Each line is fed with a line feed and exactly one item is read back. Only a line starting with
// lowercase "data" and a colon counts; a space after the colon is optional. The payload must be
// whole JSON or "[DONE]", which is matched after surrounding whitespace is trimmed and ends the
// stream in both dialects.
TEST(StreamParser, LinesInEachDialect) {
  struct Case {
    Dialect dialect;
    std::string line;  // without its line feed
    StreamItem expected;
  };
  const auto A = Dialect::anthropic;
  const auto O = Dialect::openai;
  // StreamItem{} compares equal to the skip that ignored lines produce.
  const StreamItem skip{};
  // openai takes only the first choice's delta content, and only when it is a non-empty string. An
  // error field (a string, or an object whose message is a string) fails the request only when
  // there is no choices field. anthropic chooses by type: a non-empty delta.text is a chunk,
  // message_stop is done, and error fails with its string message, even an empty one, or else with
  // a generic text.
  const Case cases[] = {
      // Lines that are not data, or carry nothing.
      {O, "", skip},
      {O, "data", skip},
      {O, "data:", skip},
      {O, "data: ", skip},
      {O, ": data: [DONE]", skip},
      {O, "event: data", skip},
      {O, " data: [DONE]", skip},
      {O, "DATA: [DONE]", skip},
      {O, "data: not json", skip},
      {O, "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]} trailing", skip},
      {O, "data: [DONE]", done()},
      {O, "data:[DONE]", done()},
      {O, "data: \t[DONE]\xC2\xA0", done()},
      {A, "data: [DONE]", done()},
      // OpenAI: the first choice's delta content only.
      {O, "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"b\"}}]}",
       chunk("a")},
      {O, "data: {\"choices\":[{\"delta\":{\"content\":\" \"}}]}", chunk(" ")},
      {O, "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}", skip},
      {O, "data: {\"choices\":[{\"delta\":{\"content\":null}}]}", skip},
      {O, "data: {\"choices\":[{\"delta\":{\"content\":5}}]}", skip},
      {O, "data: {\"choices\":[]}", skip},
      {O, "data: {\"choices\":{\"delta\":{\"content\":\"x\"}}}", skip},
      {O, "data: {\"choices\":[\"x\"]}", skip},
      {O, "data: [1,2]", skip},
      {O, "data: \"text\"", skip},
      {O, "data: {\"type\":\"message_stop\"}", skip},
      // OpenAI: an error object in place of the choices ends the request.
      {O, "data: {\"error\":{\"message\":\"overloaded\",\"type\":\"server_error\"}}",
       failed("overloaded")},
      {O, "data: {\"error\":\"bad model\"}", failed("bad model")},
      {O, "data: {\"error\":{\"code\":500}}", failed("provider reported a stream error")},
      {O, "data: {\"error\":null}", skip},
      {O, "data: {\"error\":{\"message\":\"x\"},\"choices\":[]}", skip},
      // Anthropic: by type.
      {A, "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"t\"}}", chunk("t")},
      {A, "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"\"}}", skip},
      {A, "data: {\"type\":\"content_block_delta\",\"delta\":{\"partial_json\":\"{\"}}", skip},
      {A, "data: {\"type\":\"content_block_delta\"}", skip},
      {A, "data: {\"type\":\"message_stop\"}", done()},
      {A, "data: {\"type\":\"ping\"}", skip},
      {A, "data: {\"type\":5}", skip},
      {A, "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", skip},
      {A, "data: {\"type\":\"error\",\"error\":{\"message\":\"Overloaded\"}}",
       failed("Overloaded")},
      {A, "data: {\"type\":\"error\",\"error\":{\"message\":\"\"}}", failed("")},
      {A, "data: {\"type\":\"error\",\"error\":{\"message\":7}}",
       failed("provider reported a stream error")},
      {A, "data: {\"type\":\"error\"}", failed("provider reported a stream error")},
      // A line that is not UTF-8 is a read error, whatever it says.
      {O, "data: {\"choices\":[{\"delta\":{\"content\":\"\xFF\"}}]}",
       failed("stream read error: stream did not contain valid UTF-8")},
      {A, "event: \xC3", failed("stream read error: stream did not contain valid UTF-8")},
  };
  // Each case gets a fresh parser, so state left by an earlier line cannot hide the result.
  for (const auto& c : cases) {
    StreamParser parser(c.dialect);
    parser.feed(c.line + "\n");
    auto item = parser.next();
    ASSERT_TRUE(item.has_value()) << c.line;
    EXPECT_EQ(*item, c.expected) << c.line;
  }
}

// finish() ends the body. An empty body still yields done, an unterminated last line is parsed
// first, and a missing [DONE] is not an error. A partial multi-byte character at the end is a read
// error. "data: [DONE]\rdata: x" is one line that parses to nothing, so its done comes from
// finish.
TEST(StreamParser, EndOfBody) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<StreamItem> expected;
  };
  const std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}";
  const Case cases[] = {
      {"empty body", "", {done()}},
      {"last line without a line feed", line, {chunk("x"), done()}},
      {"last line ending in a carriage return only", line + "\r", {chunk("x"), done()}},
      {"no done marker", line + "\n\n", {chunk("x"), done()}},
      {"a half line that is not UTF-8",
       line + "\ndata: \xF0\x9F",
       {chunk("x"), failed("stream read error: stream did not contain valid UTF-8")}},
      {"nothing after done", "data: [DONE]\n" + line + "\n", {done()}},
      {"a lone carriage return is not a line end", "data: [DONE]\rdata: x\n", {done()}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(Dialect::openai, c.body), c.expected) << c.what;
  }
}

// Once a failed item has been handed out, the parser gives nothing more. That holds for a
// message_stop already buffered and for anything fed or finished afterwards.
TEST(StreamParser, HandsOutNothingAfterTheEnd) {
  StreamParser parser(Dialect::anthropic);
  parser.feed("data: {\"type\":\"error\"}\ndata: {\"type\":\"message_stop\"}\n");
  EXPECT_EQ(parser.next()->kind, Kind::failed);
  EXPECT_FALSE(parser.next().has_value());
  parser.feed("data: [DONE]\n");
  parser.finish();
  EXPECT_FALSE(parser.next().has_value());
}

TEST(StreamParser, WaitsForTheLineFeed) {
  StreamParser parser(Dialect::openai);
  parser.feed("data: [DO");
  EXPECT_FALSE(parser.next().has_value());
  // A carriage return at the end of a piece is held back, since a line feed may still follow to
  // complete a CRLF.
  parser.feed("NE]\r");
  EXPECT_FALSE(parser.next().has_value());
  parser.feed("\n");
  EXPECT_EQ(parser.next(), done());
}

}  // namespace
}  // namespace lk::ai
