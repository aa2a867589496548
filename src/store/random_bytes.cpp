/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than were asked
 * for.
 */
#include "store/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace lk::store {

void fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      // An interrupted call is retried; any other error throws.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "the random source failed");
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace lk::store
