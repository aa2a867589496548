// Serving the embedded front-end files: which file answers a request path,
// its content type, and its bytes once decompressed.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/config.h"
#include "app/result.h"

namespace lk::platform {

// The file for a request path. "/" is "/index.html"; a path that is not in
// the table falls back to the same path with ".html", then with
// "/index.html", then to "/index.html". Null when even that is missing.
const EmbeddedFile* find_asset(std::span<const EmbeddedFile> files, std::string_view path);

// The content type for a file name, from its extension.
std::string_view content_type_for(std::string_view path);

// The file's original bytes; an error when the stored data does not decode
// to exactly its recorded size.
Result<std::string> decompress(const EmbeddedFile& file);

}  // namespace lk::platform
