/*
 * Registers the SFTP file commands. Each handler reads the connection parameters and its arguments
 * up front, failing the call on the first one missing. It then returns a Body that runs the
 * matching task and turns its Result into an Answer: the error text, null for a Status, or the
 * value written as JSON.
 */
#include "files/commands.h"

#include <array>
#include <tuple>

#include "files/tasks.h"
#include "json/record.h"
#include "store/records/records.h"

namespace lk {
namespace {

// A successful Status answers JSON null, so mkdir and rename give the front end no payload.
Answer to_answer(Status status) {
  if (!status.ok()) return std::move(status).take_error();
  return json_null();
}

template <class T>
Answer to_answer(Result<T> result) {
  if (!result.ok()) return std::move(result).take_error();
  return JsonText{json::write(*result)};
}

// A command whose arguments are `params` and then the texts `keys`, read in
// that order; its job is `task(params, texts...)`.
template <std::size_t N, class Task>
Command sftp_command(std::string_view name, std::array<std::string_view, N> keys, Task task) {
  return async_command(name, [keys, task](AppHandle&, const Args& args) -> Result<Body> {
    auto params = LK_TRY(read_params_arg(args));
    std::array<std::string, N> texts;
    // Keys are read in array order, so for sftp_write a missing path is reported before a missing
    // contentB64.
    for (std::size_t i = 0; i < N; ++i) texts[i] = LK_TRY(args.string(keys[i]));
    // The parameters and texts are moved into the Body, so the job owns them after the handler has
    // returned.
    return Body([params = std::move(params), texts = std::move(texts), task]() -> Answer {
      return std::apply([&](const auto&... text) { return to_answer(task(params, text...)); },
                        texts);
    });
  });
}

}  // namespace

void register_files_commands(CommandTable& table) {
  using Keys1 = std::array<std::string_view, 1>;
  using Keys2 = std::array<std::string_view, 2>;
  table.add(sftp_command("sftp_list", Keys1{"path"}, sftp_list_task));
  table.add(sftp_command("sftp_read", Keys1{"path"}, sftp_read_task));
  table.add(sftp_command("sftp_write", Keys2{"path", "contentB64"}, sftp_write_task));
  table.add(sftp_command("sftp_mkdir", Keys1{"path"}, sftp_mkdir_task));
  // sftp_remove is written out by hand because isDir is a boolean, and sftp_command reads only
  // texts.
  table.add(async_command("sftp_remove", [](AppHandle&, const Args& args) -> Result<Body> {
    auto params = LK_TRY(read_params_arg(args));
    auto path = LK_TRY(args.string("path"));
    bool is_dir = LK_TRY(args.boolean("isDir"));
    return Body([params = std::move(params), path = std::move(path), is_dir]() -> Answer {
      return to_answer(sftp_remove_task(params, path, is_dir));
    });
  }));
  table.add(sftp_command("sftp_rename", Keys2{"from", "to"}, sftp_rename_task));
  table.add(sftp_command("sftp_download", Keys1{"path"}, sftp_download_task));
}

}  // namespace lk
