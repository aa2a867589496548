// Desktop notifications through the session bus (org.freedesktop.Notifications).
#pragma once

#include <functional>
#include <string>

#include "app/result.h"

namespace lk::platform {

// Shows a notification; `done` runs on the main loop with the outcome.
void send_desktop_notification(const std::string& title, const std::string& body,
                               std::function<void(Status)> done);

}  // namespace lk::platform
