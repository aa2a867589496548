#include "install/streaming.h"

#include <libssh2.h>

#include <array>
#include <string_view>

#include "install/events.h"
#include "json/utf8.h"
#include "ssh/exec.h"

namespace lk {

namespace {

// A character split between two reads waits for its last bytes in the
// decoder; reading this much less keeps valid output within the cap.
constexpr std::size_t kMaxCarriedBytes = 3;
constexpr std::size_t kReadBytes = kMaxChunkBytes - kMaxCarriedBytes;

// Sends `text` in events of at most kMaxChunkBytes, cut only between
// characters. Only replacement characters for invalid bytes (three bytes for
// one) make a read's text longer than one event.
void forward(AppHandle& app, const OutputTag& tag, std::string_view text) {
  while (!text.empty()) {
    std::string_view piece = utf8::cut_at_char(text, kMaxChunkBytes);
    emit_install_output(app, tag.session_id, tag.package_id, tag.phase, std::string(piece));
    text.remove_prefix(piece.size());
  }
}

}  // namespace

Result<std::int32_t> run_streaming(const ssh::Session& session, AppHandle& app,
                                   const OutputTag& tag, const std::string& command,
                                   const std::optional<std::string>& sudo_password) {
  ssh::Channel channel =
      LK_TRY(ssh::start_command(session, command, sudo_password, ssh::Stderr::merged));

  std::array<char, kReadBytes> buffer{};
  utf8::StreamDecoder decoder;
  for (;;) {
    ssize_t n = libssh2_channel_read(channel.raw(), buffer.data(), buffer.size());
    if (n > 0) {
      forward(app, tag, decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
      continue;
    }
    if (n == 0 || libssh2_channel_eof(channel.raw()) != 0) break;
    return fail("read error: " + session.error_text(static_cast<int>(n)));
  }
  forward(app, tag, decoder.finish());

  (void)libssh2_channel_wait_closed(channel.raw());
  if (auto signal = ssh::exit_signal(channel))
    return fail("command terminated by signal " + *signal);
  return libssh2_channel_get_exit_status(channel.raw());
}

}  // namespace lk
