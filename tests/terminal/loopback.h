// A way to see that every connection through a loopback port has ended.
#pragma once

#include <chrono>
#include <cstdint>

namespace lk::test {

// Waits until no TCP connection with `port` at either end is open or half
// closed. A terminal thread closes its socket as its very last SSH step, so
// this shows that a thread which reports nothing has finished.
bool wait_port_idle(std::uint16_t port, std::chrono::seconds timeout = std::chrono::seconds(30));

}  // namespace lk::test
