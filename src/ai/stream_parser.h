// Reads a provider's server-sent event stream: bytes in, one meaning per
// line out. Pure (no I/O, no clock), so every split of a stream can be tried.
//
// Lines end at a line feed; a carriage return just before it is dropped. A
// last line without a line feed is handed out once the body has ended.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ai/dialect.h"

namespace lk::ai {

struct StreamItem {
  enum class Kind {
    skip,    // a line that carries no answer text
    chunk,   // `text` is the next non-empty piece of the answer
    done,    // the answer is complete
    failed,  // the stream ended the request with the error text `text`
  };
  Kind kind = Kind::skip;
  std::string text;

  bool operator==(const StreamItem&) const = default;
};

class StreamParser {
 public:
  explicit StreamParser(Dialect dialect) : dialect_(dialect) {}

  // Adds the next bytes of the body.
  void feed(std::string_view bytes);
  // The body has ended: nothing more will be fed.
  void finish();

  // The meaning of the next complete line, or nothing until more bytes (or
  // the end) arrive. After `done` or `failed` nothing further comes out. At
  // the end of the body, once every line was handed out, `done` follows.
  std::optional<StreamItem> next();

 private:
  StreamItem interpret(std::string_view line) const;
  std::optional<StreamItem> end();
  // Notes when `item` closes the stream.
  StreamItem hand_out(StreamItem item);

  Dialect dialect_;
  std::string buffer_;     // bytes of lines not yet handed out start at `start_`
  std::size_t start_ = 0;  // where the next line begins
  std::size_t scan_ = 0;   // where the search for its line feed resumes
  bool finished_ = false;  // no more bytes will come
  bool over_ = false;      // a closing item was handed out
};

}  // namespace lk::ai
