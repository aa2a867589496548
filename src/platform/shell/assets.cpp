/*
 * Chooses which embedded front-end file answers a request path, names its content type from the
 * extension, and restores its bytes with Brotli. find_asset normalises the path and tries a fixed
 * series of candidates through a linear exact-match scan. content_type_for looks only at the text
 * after the last dot of the last path segment. decompress decodes into a buffer sized from the
 * file's recorded size.
 */
#include "platform/shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace lk::platform {

namespace {

const EmbeddedFile* exact(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const EmbeddedFile& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last segment is searched, so "/v1.2/README" has no extension, while
  // "/assets/app.min.js" gives "js".
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

const EmbeddedFile* find_asset(std::span<const EmbeddedFile> files, std::string_view path) {
  std::string wanted(path.empty() || path == "/" ? "/index.html" : path);
  // Example: "about" becomes "/about", and then "/about", "/about.html", "/about/index.html" and
  // finally "/index.html" are tried in that order.
  if (wanted.front() != '/') wanted.insert(wanted.begin(), '/');
  if (const EmbeddedFile* file = exact(files, wanted)) return file;
  if (const EmbeddedFile* file = exact(files, wanted + ".html")) return file;
  // A trailing slash is dropped only for the "/index.html" candidate: "/docs/" tries "/docs/",
  // "/docs/.html", then "/docs/index.html".
  if (wanted.back() == '/') wanted.pop_back();
  if (const EmbeddedFile* file = exact(files, wanted + "/index.html")) return file;
  return exact(files, "/index.html");
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
  }};
  const std::string_view ext = extension_of(path);
  for (const auto& [known, type] : kTypes) {
    // The comparison is case-sensitive, so "logo.PNG" falls through to application/octet-stream.
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

Result<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  // On input this is the buffer's capacity; on output it is the number of bytes written, which
  // must equal the recorded size.
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(file.size, file.data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.original_size) {
    return fail("embedded file " + std::string(file.path) + " is damaged");
  }
  return out;
}

}  // namespace lk::platform
