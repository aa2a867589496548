// The SSH library's error text, "[{kind}({code})] {message}", carried by every
// message that reports a libssh2 failure (here, in the terminal, the install
// queue and the file commands).
#pragma once

#include <libssh2.h>

#include <string>
#include <string_view>

namespace lk::ssh {

// "[Session(n)] msg" for a session or channel call that answered `code`: the
// session's last error message when that is the error reported, a fixed
// description of `code` when the last error is another one, and
// "<failed to fetch the error message>" when the library holds no message.
std::string session_error_text(LIBSSH2_SESSION* session, int code);

// "[Session(n)] msg" for the session's last error, whatever its code.
std::string last_error_text(LIBSSH2_SESSION* session);

// "[Session(n)] msg" where only the code is known (no session to ask).
std::string code_error_text(int code);

// The fixed description of a libssh2 error code ("unknown error" for others).
std::string_view session_code_description(int code);

// "[SFTP(n)] desc" for a status the SFTP server answered.
std::string sftp_error_text(unsigned long status);

// The description of an SFTP status ("no such file"; "unknown error" for others).
std::string_view sftp_status_description(unsigned long status);

// The system's message for an errno value and " (os error {n})".
std::string system_error_text(int error_number);

}  // namespace lk::ssh
