#include "ai/chat.h"

#include "ai/cancels.h"
#include "ai/http_post.h"
#include "ai/provider_request.h"
#include "ai/settings.h"
#include "ai/stream_parser.h"

namespace lk::ai {
namespace {

// Redirects are never followed, so they end the request like an error.
bool is_error_status(long status) { return status >= 300; }

std::string http_error(long status, std::string_view body) {
  return "provider returned HTTP " + std::to_string(status) + ": " + provider_error_message(body);
}

// Reads the answer of one request: an error body whole, a stream line by line.
class ChatReader : public ResponseReader {
 public:
  ChatReader(AppHandle& app, const std::string& request_id, Dialect dialect)
      : app_(app), request_id_(request_id), parser_(dialect) {}

  bool on_body(long status, std::string_view bytes) override {
    if (is_error_status(status)) {
      error_body_.append(bytes);
      return true;
    }
    parser_.feed(bytes);
    return drain();
  }

  bool stop_requested() override { return is_cancelled(request_id_); }

  // The body ended: the last line without a line feed, then the end.
  void finish() {
    parser_.finish();
    drain();
  }

  const std::string& error_body() const { return error_body_; }
  // How the stream ended the request, once it has.
  const std::optional<Status>& result() const { return result_; }

 private:
  // Acts on every complete line; false once the request is over.
  bool drain() {
    while (auto item = parser_.next()) {
      if (is_cancelled(request_id_)) {
        result_ = Status{};
        return false;
      }
      switch (item->kind) {
        case StreamItem::Kind::skip:
          break;
        case StreamItem::Kind::chunk:
          app_.emit(kChunkEvent, JsonText{json::write(AiChunk{request_id_, item->text})});
          break;
        case StreamItem::Kind::done:
          result_ = Status{};
          return false;
        case StreamItem::Kind::failed:
          result_ = Status{fail(std::move(item->text))};
          return false;
      }
    }
    return true;
  }

  AppHandle& app_;
  const std::string& request_id_;
  StreamParser parser_;
  std::string error_body_;
  std::optional<Status> result_;
};

}  // namespace

Status stream_chat(AppHandle& app, const std::string& request_id,
                   const std::optional<std::string>& system,
                   const std::vector<ChatMessage>& messages) {
  auto settings = LK_TRY(load_ai_settings(app));
  if (!settings) {
    return fail("AI is not configured yet — open AI settings and add your provider and API key.");
  }
  auto request = LK_TRY(build_request(*settings, system, messages));

  ChatReader reader(app, request_id, request.dialect);
  HttpOutcome outcome = http_post(request.url, request.headers, request.body, reader);
  switch (outcome.end) {
    case HttpOutcome::End::stopped:
      // Stopped by the stream's own end or error, or by a cancel.
      return reader.result().value_or(Status{});
    case HttpOutcome::End::failed:
      if (outcome.status == 0) return fail("request failed: " + outcome.error);
      // An error body that breaks off counts as no body.
      if (is_error_status(outcome.status)) return fail(http_error(outcome.status, ""));
      return fail("stream read error: " + outcome.error);
    case HttpOutcome::End::complete:
      break;
  }
  if (is_error_status(outcome.status)) return fail(http_error(outcome.status, reader.error_body()));
  reader.finish();
  return reader.result().value_or(Status{});
}

void ai_chat_task(AppHandle& app, const std::string& request_id,
                  const std::optional<std::string>& system,
                  const std::vector<ChatMessage>& messages) {
  // A cancel sent before the job started belongs to no running request.
  clear_cancel(request_id);
  Status status = stream_chat(app, request_id, system, messages);
  clear_cancel(request_id);
  AiDone done{request_id, status.ok(), std::nullopt};
  if (!status.ok()) done.error = status.error();
  app.emit(kDoneEvent, JsonText{json::write(done)});
}

}  // namespace lk::ai
