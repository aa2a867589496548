/*
 * Turns libssh2 session codes and SFTP statuses into bracketed error texts. Session codes are zero
 * or negative and index kSessionCodes by their negation; SFTP statuses index kSftpStatuses
 * directly. session_error_text uses the library's last message only when that message belongs to
 * the same code; otherwise it uses the fixed description.
 */
#include "ssh/errors.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "app/os_error.h"

namespace lk::ssh {

namespace {

constexpr std::string_view kNoMessage = "<failed to fetch the error message>";

// Indexed by the negated code: entry n describes code -n, so -9 gives "timed out" and -37 gives
// "would block".
constexpr std::array<std::string_view, 50> kSessionCodes{
    "no error",                          // 0
    "socket error",                      // -1
    "failed getting banner",             // -2
    "unable to send banner",             // -3
    "invalid MAC",                       // -4
    "key exchange failed",               // -5
    "unable to allocate memory",         // -6
    "unable to send data on socket",     // -7
    "key exchange failed",               // -8
    "timed out",                         // -9
    "unable to initialise host key",     // -10
    "unable to sign with host key",      // -11
    "decryption failed",                 // -12
    "socket disconnected",               // -13
    "protocol error",                    // -14
    "password expired",                  // -15
    "unable to read key file",           // -16
    "no method negotiated",              // -17
    "authentication failed",             // -18
    "public key not verified",           // -19
    "channel packet out of order",       // -20
    "channel failure",                   // -21
    "channel request denied",            // -22
    "unknown channel",                   // -23
    "channel window exceeded",           // -24
    "channel packet exceeded",           // -25
    "channel closed",                    // -26
    "channel end of file already sent",  // -27
    "SCP protocol error",                // -28
    "compression error",                 // -29
    "socket timed out",                  // -30
    "SFTP protocol error",               // -31
    "request denied",                    // -32
    "method not supported",              // -33
    "invalid argument",                  // -34
    "invalid poll type",                 // -35
    "public key protocol error",         // -36
    "would block",                       // -37
    "buffer too small",                  // -38
    "bad use",                           // -39
    "compression failed",                // -40
    "out of boundary",                   // -41
    "agent protocol error",              // -42
    "unable to receive data on socket",  // -43
    "encryption failed",                 // -44
    "bad socket",                        // -45
    "known hosts error",                 // -46
    "channel window full",               // -47
    "key file authentication failed",    // -48
    "unable to get random bytes",        // -49
};

// Indexed by the status value itself; entry 0 is never returned, because the lookup starts at 1.
constexpr std::array<std::string_view, 22> kSftpStatuses{
    "ok",                       // 0
    "end of file",              // 1
    "no such file",             // 2
    "permission denied",        // 3
    "failure",                  // 4
    "bad message",              // 5
    "no connection",            // 6
    "connection lost",          // 7
    "operation unsupported",    // 8
    "invalid handle",           // 9
    "no such path",             // 10
    "file already exists",      // 11
    "file is write protected",  // 12
    "no media available",       // 13
    "no space on filesystem",   // 14
    "quota exceeded",           // 15
    "unknown principal",        // 16
    "lock conflict",            // 17
    "directory not empty",      // 18
    "not a directory",          // 19
    "invalid filename",         // 20
    "link loop",                // 21
};

// For example, format(-18, "authentication failed") gives "[Session(-18)] authentication failed".
std::string format(int code, std::string_view message) {
  std::string text = "[Session(";
  text += std::to_string(code);
  text += ")] ";
  text += message;
  return text;
}

// The session's last error: its code and its message (empty when none).
std::pair<int, std::string> last_error(LIBSSH2_SESSION* session) {
  if (session == nullptr) return {0, {}};
  char* message = nullptr;
  int length = 0;
  // The final 0 asks libssh2 for a pointer to its own message buffer, not a copy for the caller.
  // The text is therefore copied here and not freed.
  int code = libssh2_session_last_error(session, &message, &length, 0);
  std::string text;
  // A null message or a non-positive length leaves the text empty, and the callers then show
  // kNoMessage.
  if (message != nullptr && length > 0) text.assign(message, static_cast<std::size_t>(length));
  return {code, std::move(text)};
}

}  // namespace

std::string_view session_code_description(int code) {
  // Code 0 gives "no error"; positive codes and codes below -49 give "unknown error".
  if (code <= 0 && -code < static_cast<int>(kSessionCodes.size())) return kSessionCodes[-code];
  return "unknown error";
}

std::string session_error_text(LIBSSH2_SESSION* session, int code) {
  auto [last_code, message] = last_error(session);
  // A last error left by an earlier call is not shown against this code. For example, code -9 with
  // last error -18 yields "[Session(-9)] timed out".
  if (last_code != code) return format(code, session_code_description(code));
  // When the codes match but the library kept no text, the result ends with kNoMessage, so the
  // brackets are never followed by nothing.
  return format(code, message.empty() ? kNoMessage : std::string_view(message));
}

std::string last_error_text(LIBSSH2_SESSION* session) {
  auto [code, message] = last_error(session);
  // Reports whatever the session last recorded. With a null session this is "[Session(0)] <failed
  // to fetch the error message>".
  return format(code, message.empty() ? kNoMessage : std::string_view(message));
}

std::string code_error_text(int code) { return format(code, session_code_description(code)); }

std::string_view sftp_status_description(unsigned long status) {
  // Status 0, and any value from 22 upward, gives "unknown error"; status 2 gives "no such file".
  if (status >= 1 && status < kSftpStatuses.size()) return kSftpStatuses[status];
  return "unknown error";
}

// For example, sftp_error_text(3) gives "[SFTP(3)] permission denied".
std::string sftp_error_text(unsigned long status) {
  std::string text = "[SFTP(";
  text += std::to_string(status);
  text += ")] ";
  text += sftp_status_description(status);
  return text;
}

// Delegates to the shared OS error text, so SSH code reports errno failures in the same wording.
std::string system_error_text(int error_number) { return os_error_text(error_number); }

}  // namespace lk::ssh
