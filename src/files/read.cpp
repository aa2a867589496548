#include "files/remote_path.h"
#include "files/sftp_job.h"
#include "files/sftp_transfer.h"
#include "files/tasks.h"
#include "json/base64.h"

namespace lk {

Result<std::string> sftp_read_task(const ConnectionParams& params, const std::string& path) {
  const FailureMessage stat_failed{"stat " + path + ": ", ""};
  const FailureMessage open_failed{"open " + path + ": ", ""};
  const std::string wire = LK_TRY(stat_failed.around(wire_path(path)));
  const std::string too_large = path + " is larger than the 2 MB editor limit";
  return run_sftp_job(params, [&](Sftp& sftp) -> Result<std::string> {
    auto attrs = LK_TRY(stat_failed.around(sftp.stat(wire)));
    if ((attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) && attrs.filesize > kEditorLimit) {
      return fail(too_large);
    }
    // A device or a pipe may never end; its reported size means nothing.
    if (known_non_regular(attrs)) return fail(path + " is not a regular file");
    SftpHandle file = LK_TRY(open_failed.around(sftp.open_file(wire, LIBSSH2_FXF_READ, 0644)));
    // The limit holds also when the size was not sent or the file grows.
    auto content = LK_TRY(read_at_most(sftp, file, kEditorLimit, too_large));
    return base64::encode(content);
  });
}

}  // namespace lk
