// The three commands that change a folder: mkdir, remove, rename.
#include "files/remote_path.h"
#include "files/sftp_job.h"
#include "files/tasks.h"

namespace lk {
namespace {

// Rename flags overwrite, atomic and native; a version 3 server ignores them
// and decides itself whether an existing target is replaced.
constexpr long kRenameFlags =
    LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;

}  // namespace

Status sftp_mkdir_task(const ConnectionParams& params, const std::string& path) {
  const FailureMessage failed{"mkdir " + path + ": ", ""};
  const std::string wire = LK_TRY(failed.around(wire_path(path)));
  return run_sftp_job(params,
                      [&](Sftp& sftp) -> Status { return failed.around(sftp.mkdir(wire, 0755)); });
}

Status sftp_remove_task(const ConnectionParams& params, const std::string& path, bool is_dir) {
  const FailureMessage failed =
      is_dir ? FailureMessage{"rmdir " + path + ": ", " (directory must be empty)"}
             : FailureMessage{"rm " + path + ": ", ""};
  const std::string wire = LK_TRY(failed.around(wire_path(path)));
  return run_sftp_job(params, [&](Sftp& sftp) -> Status {
    return failed.around(is_dir ? sftp.rmdir(wire) : sftp.unlink(wire));
  });
}

Status sftp_rename_task(const ConnectionParams& params, const std::string& from,
                        const std::string& to) {
  const FailureMessage failed{"rename " + from + ": ", ""};
  const std::string wire_from = LK_TRY(failed.around(wire_path(from)));
  const std::string wire_to = LK_TRY(failed.around(wire_path(to)));
  return run_sftp_job(params, [&](Sftp& sftp) -> Status {
    return failed.around(sftp.rename(wire_from, wire_to, kRenameFlags));
  });
}

}  // namespace lk
