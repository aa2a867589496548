#include "terminal/loopback.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace lk::test {

namespace {

std::uint16_t port_of(const std::string& address) {  // "0100007F:1F90"
  return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
}

// An established (01) or peer-closed (08) connection still has an owner at work.
bool port_busy(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if ((state == "01" || state == "08") && (port_of(local) == port || port_of(remote) == port)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool wait_port_idle(std::uint16_t port, std::chrono::seconds timeout) {
  // The kernel's table is the only place a connection's end shows from here,
  // so it is looked at again every few milliseconds.
  auto give_up = std::chrono::steady_clock::now() + timeout;
  while (port_busy(port)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace lk::test
