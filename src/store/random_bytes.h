// Bytes from the operating system's random source (getrandom). A failure of
// the source is a broken invariant: it throws, ending the calling thread's
// work the way any broken invariant does.
#pragma once

#include <cstdint>
#include <span>

namespace lk::store {

void fill_random(std::span<std::uint8_t> out);

}  // namespace lk::store
