// libssh2's process-wide initialisation, done once before any session exists.
#pragma once

namespace lk::ssh {

// Initialises libssh2 (and through it the crypto library) exactly once. Call
// it at start-up before threads start; every session creation calls it too.
void ensure_library();

}  // namespace lk::ssh
