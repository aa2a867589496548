/*
 * Exposes open_external as a synchronous command: the url argument is read when the call arrives,
 * then checked for an http(s) prefix before the app opens it.
 */
#include "app/open_external.h"

namespace lk {

Status open_external(AppHandle& app, const std::string& url) {
  // Only the beginning is looked at, exactly and case-sensitively.
  const std::string_view text = url;
  if (!text.starts_with("https://") && !text.starts_with("http://")) {
    return fail("only http(s) URLs can be opened");
  }
  return app.open_url(url);
}

void register_shell_commands(CommandTable& table) {
  table.add(sync_command("open_external", [](AppHandle& app, const Args& args) -> Result<Body> {
    std::string url = LK_TRY(args.string("url"));
    return Body([&app, url = std::move(url)]() -> Answer {
      LK_CHECK(open_external(app, url));
      return json_null();
    });
  }));
}

}  // namespace lk
