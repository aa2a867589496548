/*
 * Moves bytes in blocks of kTransferBlock. read_to_end refills one reused buffer and hands each
 * block to a sink. read_at_most is such a sink, collecting up to a limit. write_all slices a span
 * into blocks until every byte is taken.
 */
#include "files/sftp_transfer.h"

#include <algorithm>
#include <vector>

namespace lk {

Status read_to_end(Sftp& sftp, SftpHandle& file,
                   const std::function<Status(std::span<const char>)>& sink) {
  std::vector<char> buffer(kTransferBlock);
  for (;;) {
    std::size_t n = LK_TRY(sftp.read(file, buffer));
    if (n == 0) return {};
    LK_CHECK(sink(std::span<const char>(buffer.data(), n)));
  }
}

Result<std::vector<std::uint8_t>> read_at_most(Sftp& sftp, SftpHandle& file, std::uint64_t limit,
                                               const std::string& too_large) {
  std::vector<std::uint8_t> content;
  LK_CHECK(read_to_end(sftp, file, [&](std::span<const char> block) -> Status {
    // The test comes before appending: with limit 10 and 8 bytes held, a 3-byte block fails and
    // nothing is appended.
    if (content.size() + block.size() > limit) return fail(too_large);
    content.insert(content.end(), block.begin(), block.end());
    return {};
  }));
  return content;
}

Status write_all(Sftp& sftp, SftpHandle& file, std::span<const char> bytes) {
  while (!bytes.empty()) {
    std::size_t n = LK_TRY(sftp.write(file, bytes.first(std::min(bytes.size(), kTransferBlock))));
    if (n == 0) return fail("failed to write whole buffer");
    // A short write advances by what was taken, and the rest goes in the next request.
    bytes = bytes.subspan(n);
  }
  return {};
}

}  // namespace lk
