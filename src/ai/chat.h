// The streamed chat request: one conversation sent to the configured
// provider, its answer forwarded as "ai-chunk" events as it arrives, and
// exactly one "ai-done" at the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/records.h"
#include "app/app_handle.h"
#include "app/result.h"

namespace lk::ai {

inline constexpr std::string_view kChunkEvent = "ai-chunk";
inline constexpr std::string_view kDoneEvent = "ai-done";

// Sends the request and streams the answer. Success also covers a request
// that was cancelled or whose stream simply ended.
Status stream_chat(AppHandle& app, const std::string& request_id,
                   const std::optional<std::string>& system,
                   const std::vector<ChatMessage>& messages);

// The job of `ai_chat`: clears the request's old cancel mark, streams, clears
// the mark again and sends "ai-done".
void ai_chat_task(AppHandle& app, const std::string& request_id,
                  const std::optional<std::string>& system,
                  const std::vector<ChatMessage>& messages);

}  // namespace lk::ai
