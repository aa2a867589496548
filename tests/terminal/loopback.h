// Loopback ports as the terminal tests need them: one nobody listens on, and
// a way to see that every connection through a port has ended.
#pragma once

#include <chrono>
#include <cstdint>

namespace lk::test {

// A loopback port that nothing listens on.
std::uint16_t closed_port();

// Waits until no TCP connection with `port` at either end is open or half
// closed. A terminal thread closes its socket as its very last SSH step, so
// this shows that a thread which reports nothing has finished.
bool wait_port_idle(std::uint16_t port, std::chrono::seconds timeout = std::chrono::seconds(30));

}  // namespace lk::test
