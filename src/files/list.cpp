/*
 * Lists a remote folder: the path is converted, the folder opened and read entry by entry until
 * the empty optional, and the entries sorted before they are returned.
 */
#include "files/remote_path.h"
#include "files/sftp_job.h"
#include "files/tasks.h"

namespace lk {

Result<std::vector<SftpEntry>> sftp_list_task(const ConnectionParams& params,
                                              const std::string& path) {
  const FailureMessage failed{"could not list " + path + ": ", ""};
  const std::string wire = LK_TRY(failed.around(wire_path(path)));
  return run_sftp_job(params, [&](Sftp& sftp) -> Result<std::vector<SftpEntry>> {
    SftpHandle dir = LK_TRY(failed.around(sftp.open_dir(wire)));
    std::vector<SftpEntry> entries;
    for (;;) {
      auto entry = LK_TRY(failed.around(sftp.read_dir(dir)));
      if (!entry) break;
      // The self and parent entries are dropped, so only real children are listed.
      if (entry->name == "." || entry->name == "..") continue;
      entries.push_back(sftp_entry_from_stat(entry->name, entry->attrs));
    }
    sort_sftp_entries(entries);
    return entries;
  });
}

}  // namespace lk
