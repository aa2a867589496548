#include "files/remote_path.h"
#include "files/sftp_job.h"
#include "files/sftp_transfer.h"
#include "files/tasks.h"
#include "json/base64.h"

namespace lk {

Status sftp_write_task(const ConnectionParams& params, const std::string& path,
                       const std::string& content_b64) {
  // Decoded and measured before connecting: a bad upload makes no connection.
  const FailureMessage bad_encoding{"bad content encoding: ", ""};
  auto content = LK_TRY(bad_encoding.around(base64::decode(content_b64)));
  if (content.size() > kUploadLimit) return fail("uploads are limited to 20 MB");
  const FailureMessage failed{"create " + path + ": ", ""};
  const std::string wire = LK_TRY(failed.around(wire_path(path)));
  return run_sftp_job(params, [&](Sftp& sftp) -> Status {
    // An existing file keeps its mode and owner; the mode is for a new one.
    SftpHandle file = LK_TRY(failed.around(
        sftp.open_file(wire, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644)));
    return write_all(sftp, file,
                     std::span(reinterpret_cast<const char*>(content.data()), content.size()));
  });
}

}  // namespace lk
