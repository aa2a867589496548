#include "files/download_target.h"
#include "files/remote_path.h"
#include "files/sftp_job.h"
#include "files/sftp_transfer.h"
#include "files/tasks.h"

namespace lk {

// Streams to disk block by block: memory stays at a few MiB whatever the size.
Result<std::string> sftp_download_task(const ConnectionParams& params, const std::string& path) {
  const FailureMessage failed{"open " + path + ": ", ""};
  const std::string wire = LK_TRY(failed.around(wire_path(path)));
  return run_sftp_job(params, [&](Sftp& sftp) -> Result<std::string> {
    // A device such as /dev/zero never ends and would fill the disk; opening
    // a pipe would hang the server. A failed look is left to the open below.
    auto attrs = sftp.stat(wire);
    if (attrs.ok() && known_non_regular(*attrs)) return fail(path + " is not a regular file");
    SftpHandle file = LK_TRY(failed.around(sftp.open_file(wire, LIBSSH2_FXF_READ, 0644)));
    DownloadTarget target = LK_TRY(DownloadTarget::create(download_name(wire)));
    LK_CHECK(
        read_to_end(sftp, file, [&](std::span<const char> block) { return target.write(block); }));
    return target.finish();
  });
}

}  // namespace lk
