/*
 * Turns server-sent event lines into stream items for two provider dialects. feed appends bytes,
 * and next cuts one line at a time at a line feed and passes it to interpret. interpret keeps only
 * "data:" lines, treats "[DONE]" as the end and reads the JSON payload by dialect. hand_out sets
 * over_ on the first done or failed item; after that, next and feed do nothing. After finish, end
 * hands out an unterminated last line and then done.
 */
#include "ai/stream_parser.h"

#include <nlohmann/json.hpp>

#include "json/utf8.h"

namespace lk::ai {
namespace {

constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kStreamError = "provider reported a stream error";

StreamItem skip() { return {}; }
StreamItem chunk(std::string text) { return {StreamItem::Kind::chunk, std::move(text)}; }
StreamItem done() { return {StreamItem::Kind::done, {}}; }
StreamItem failed(std::string text) { return {StreamItem::Kind::failed, std::move(text)}; }

// `value[key]` when `value` is an object holding `key`, else null.
const nlohmann::json* member(const nlohmann::json* value, const char* key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

const std::string* text_at(const nlohmann::json* value) {
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// Empty text is skipped, so a chunk never carries empty text.
StreamItem chunk_if_text(const nlohmann::json* value) {
  const std::string* text = text_at(value);
  if (text == nullptr || text->empty()) return skip();
  return chunk(*text);
}

StreamItem openai_event(const nlohmann::json& event) {
  const nlohmann::json* choices = member(&event, "choices");
  if (choices != nullptr && choices->is_array() && !choices->empty()) {
    // Only the first choice's delta content is read; a choices event without text is skipped.
    return chunk_if_text(member(member(&(*choices)[0], "delta"), "content"));
  }
  // Compatible servers report a failure mid-stream as an error object in
  // place of the choices; ending quietly would pass it off as an answer.
  const nlohmann::json* error = member(&event, "error");
  // The error is honoured only when there is no choices member at all, so an empty choices array
  // skips it. The message comes from error.message, then from error itself as a string, else the
  // generic text.
  if (choices == nullptr && error != nullptr && !error->is_null()) {
    if (const std::string* message = text_at(member(error, "message"))) return failed(*message);
    if (const std::string* message = text_at(error)) return failed(*message);
    return failed(std::string(kStreamError));
  }
  return skip();
}

StreamItem anthropic_event(const nlohmann::json& event) {
  // Events without a string type are skipped; of typed events only error, message_stop and
  // content_block_delta mean anything.
  const std::string* type = text_at(member(&event, "type"));
  if (type == nullptr) return skip();
  if (*type == "error") {
    const std::string* message = text_at(member(member(&event, "error"), "message"));
    return failed(message != nullptr ? *message : std::string(kStreamError));
  }
  if (*type == "message_stop") return done();
  if (*type == "content_block_delta") return chunk_if_text(member(member(&event, "delta"), "text"));
  return skip();
}

}  // namespace

void StreamParser::feed(std::string_view bytes) {
  // Bytes arriving after the end are dropped.
  if (finished_ || over_) return;
  // Drop the lines already handed out before the buffer grows.
  if (start_ > 0) {
    // scan_ shifts with the text so the search resumes where it stopped; for example, start_ 10
    // and scan_ 14 become 0 and 4.
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

void StreamParser::finish() { finished_ = true; }

std::optional<StreamItem> StreamParser::next() {
  if (over_) return std::nullopt;
  // Searching from scan_ rather than start_ keeps a long line that is fed in pieces from being
  // rescanned from its beginning.
  std::size_t feed_at = buffer_.find('\n', scan_);
  if (feed_at == std::string::npos) {
    // Nothing up to the end holds a line feed, so the next search begins at the current end.
    scan_ = buffer_.size();
    if (!finished_) return std::nullopt;
    return end();
  }
  std::string_view line(buffer_.data() + start_, feed_at - start_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  start_ = scan_ = feed_at + 1;
  return hand_out(interpret(line));
}

StreamItem StreamParser::hand_out(StreamItem item) {
  if (item.kind == StreamItem::Kind::done || item.kind == StreamItem::Kind::failed) over_ = true;
  return item;
}

std::optional<StreamItem> StreamParser::end() {
  // A last line without a line feed still counts; then the body is over.
  if (start_ < buffer_.size()) {
    std::string_view line(buffer_.data() + start_, buffer_.size() - start_);
    start_ = scan_ = buffer_.size();
    return hand_out(interpret(line));
  }
  // With every line handed out, the end counts as done even when no closing event came.
  return hand_out(done());
}

StreamItem StreamParser::interpret(std::string_view line) const {
  // Invalid UTF-8 on any line, whether data or not, ends the stream as failed.
  if (!utf8::is_valid(line)) return failed("stream read error: stream did not contain valid UTF-8");
  if (line.size() < kDataPrefix.size() || line.substr(0, kDataPrefix.size()) != kDataPrefix) {
    return skip();
  }
  std::string_view payload = utf8::trim(line.substr(kDataPrefix.size()));
  if (payload == "[DONE]") return done();
  auto event = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  // A payload that is not JSON is skipped rather than failing the stream.
  if (event.is_discarded()) return skip();
  return dialect_ == Dialect::openai ? openai_event(event) : anthropic_event(event);
}

}  // namespace lk::ai
