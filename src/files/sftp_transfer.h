// Moving a file's bytes over SFTP, about 1 MiB per library call: the library
// keeps several requests of at most 30000 bytes in flight for one call, so a
// small buffer is several times slower.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/result.h"
#include "files/sftp.h"

namespace lk {

inline constexpr std::size_t kTransferBlock = std::size_t{1024} * 1024;

// Reads `file` from its start until the server reports its end, handing each
// block to `sink`; a failing sink ends the reading with its error.
Status read_to_end(Sftp& sftp, SftpHandle& file,
                   const std::function<Status(std::span<const char>)>& sink);

// The whole file in memory, or `too_large` as soon as more than `limit` bytes
// have come: whatever size the server reported, memory stays bounded (a file
// may grow, or hold more than its reported size).
Result<std::vector<std::uint8_t>> read_at_most(Sftp& sftp, SftpHandle& file, std::uint64_t limit,
                                               const std::string& too_large);

// Writes every byte, request after request; a request that takes no byte ends
// it with "failed to write whole buffer".
Status write_all(Sftp& sftp, SftpHandle& file, std::span<const char> bytes);

}  // namespace lk
