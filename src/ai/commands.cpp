/*
 * Registers the five AI commands in the command table. Each handler reads its arguments first, so
 * a missing or malformed argument fails through LK_TRY before any work starts. It then returns a
 * Body closure that does the work. ai_chat is added with async_command and runs the whole streamed
 * chat in ai_chat_task; the others are added with sync_command.
 */
#include "ai/commands.h"

#include "ai/cancels.h"
#include "ai/chat.h"
#include "ai/records.h"
#include "ai/settings.h"

namespace lk {
namespace {

// Turns a Status into an answer: its error when it failed, JSON null when it succeeded.
Answer null_or_error(Status status) {
  if (!status) return std::move(status).take_error();
  return json_null();
}

}  // namespace

void register_ai_commands(CommandTable& table) {
  table.add(async_command("ai_chat", [](AppHandle& app, const Args& args) -> Result<Body> {
    auto request_id = LK_TRY(args.string("requestId"));
    auto system = LK_TRY(args.optional_string("system"));
    auto messages = LK_TRY(args.record<std::vector<ChatMessage>>("messages"));
    // The parsed arguments are moved into the closure so they outlive this handler. The answer is
    // null because the outcome reaches the front end as the "ai-done" event that ai_chat_task
    // emits.
    return Body([&app, request_id = std::move(request_id), system = std::move(system),
                 messages = std::move(messages)]() -> Answer {
      ai::ai_chat_task(app, request_id, system, messages);
      return json_null();
    });
  }));

  table.add(sync_command("ai_cancel", [](AppHandle&, const Args& args) -> Result<Body> {
    auto request_id = LK_TRY(args.string("requestId"));
    return Body([request_id = std::move(request_id)]() -> Answer {
      // Only sets the mark. The running chat job sees it through is_cancelled, both while lines
      // are drained and when libcurl polls for a stop.
      ai::mark_cancelled(request_id);
      return json_null();
    });
  }));

  table.add(sync_command("ai_get_settings", [](AppHandle& app, const Args&) -> Result<Body> {
    return Body([&app]() -> Answer {
      auto view = LK_TRY(ai::ai_settings_view(app));
      // With no stored settings the answer is null, not an error.
      if (!view) return json_null();
      return JsonText{json::write(*view)};
    });
  }));

  table.add(sync_command("ai_save_settings", [](AppHandle& app, const Args& args) -> Result<Body> {
    auto settings = LK_TRY(args.record<AiSettings>("settings"));
    return Body([&app, settings = std::move(settings)]() -> Answer {
      return null_or_error(ai::save_keeping_key(app, settings));
    });
  }));

  table.add(sync_command("ai_clear_key", [](AppHandle& app, const Args&) -> Result<Body> {
    return Body([&app]() -> Answer { return null_or_error(ai::clear_ai_key(app)); });
  }));
}

}  // namespace lk
