// The jobs of the seven SFTP commands. Each opens its own connection, does one
// thing and closes everything before it answers its value or one error text.
// Paths are the server's to resolve; a path holding NUL is refused before
// connecting.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"
#include "files/sftp_entry.h"
#include "store/records/records.h"

namespace lk {

// sftp_read refuses files above this size; sftp_write, content above the next.
inline constexpr std::uint64_t kEditorLimit = std::uint64_t{2} * 1024 * 1024;
inline constexpr std::uint64_t kUploadLimit = std::uint64_t{20} * 1024 * 1024;

// The folder's entries without "." and "..", folders first, by lower-cased name.
Result<std::vector<SftpEntry>> sftp_list_task(const ConnectionParams& params,
                                              const std::string& path);
// The whole file in Base64.
Result<std::string> sftp_read_task(const ConnectionParams& params, const std::string& path);
Status sftp_write_task(const ConnectionParams& params, const std::string& path,
                       const std::string& content_b64);
Status sftp_mkdir_task(const ConnectionParams& params, const std::string& path);
Status sftp_remove_task(const ConnectionParams& params, const std::string& path, bool is_dir);
Status sftp_rename_task(const ConnectionParams& params, const std::string& from,
                        const std::string& to);
// The full local path of the file written into $HOME/Downloads.
Result<std::string> sftp_download_task(const ConnectionParams& params, const std::string& path);

}  // namespace lk
