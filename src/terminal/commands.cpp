// The four terminal commands. They never touch a connection: they only put
// messages on a terminal thread's queue, so they are cheap enough for every
// keystroke and every resize on the window's thread.
#include "terminal/commands.h"

#include "store/records/records.h"
#include "terminal/open_terminal.h"
#include "terminal/registry.h"

namespace lk {

void register_terminal_commands(CommandTable& table) {
  table.add(sync_command("open_terminal", [](AppHandle& app, const Args& args) -> Result<Body> {
    auto session_id = LK_TRY(args.string("sessionId"));
    auto params = LK_TRY(read_params_arg(args));
    auto cols = LK_TRY(args.u32("cols"));
    auto rows = LK_TRY(args.u32("rows"));
    return Body([&app, session_id = std::move(session_id), params = std::move(params), cols,
                 rows]() mutable -> Answer {
      auto started = open_terminal(app, session_id, std::move(params), cols, rows);
      if (!started) return std::move(started).take_error();
      return json_null();
    });
  }));

  table.add(sync_command("write_terminal", [](AppHandle&, const Args& args) -> Result<Body> {
    auto session_id = LK_TRY(args.string("sessionId"));
    auto data = LK_TRY(args.string("data"));
    return Body([session_id = std::move(session_id), data = std::move(data)]() mutable -> Answer {
      if (!send_to_terminal(session_id, TerminalMsg{TerminalMsg::Data{std::move(data)}})) {
        return fail("terminal is not open");
      }
      return json_null();
    });
  }));

  table.add(sync_command("resize_terminal", [](AppHandle&, const Args& args) -> Result<Body> {
    auto session_id = LK_TRY(args.string("sessionId"));
    auto cols = LK_TRY(args.u32("cols"));
    auto rows = LK_TRY(args.u32("rows"));
    return Body([session_id = std::move(session_id), cols, rows]() -> Answer {
      (void)send_to_terminal(session_id, TerminalMsg{TerminalMsg::Resize{cols, rows}});
      return json_null();
    });
  }));

  table.add(sync_command("close_terminal", [](AppHandle&, const Args& args) -> Result<Body> {
    auto session_id = LK_TRY(args.string("sessionId"));
    return Body([session_id = std::move(session_id)]() -> Answer {
      // The entry stays until the thread has handled Close and reported its end.
      (void)send_to_terminal(session_id, TerminalMsg{TerminalMsg::Close{}});
      return json_null();
    });
  }));
}

}  // namespace lk
