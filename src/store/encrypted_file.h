// The sealed files of the store and the folder that holds them.
//
// Format (fixed, it is stored data): 12-byte nonce, ciphertext, 16-byte GCM
// tag; AES-256-GCM under the master key with empty associated data. A file is
// 28 bytes longer than its plaintext.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/result.h"

namespace lk::store {

// The application data directory, created (mode 0700, with missing parents)
// each time it is asked for.
Result<std::filesystem::path> app_data_dir(AppHandle& app);

// Seals `plaintext` under the master key (created on first use) and replaces
// the file at `path` with it: through a temporary file in the same folder,
// flushed, renamed over the old one, and the folder flushed, so a failed or
// interrupted write leaves the old file whole. Files are mode 0600.
Status encrypt_to_file(const std::filesystem::path& path, const std::string& plaintext);

// The plaintext of the file at `path`; nullopt when nothing is stored there
// (the file or a folder on its way is missing), without touching the
// credential store. Any other failure to examine or read it is an error.
Result<std::optional<std::string>> decrypt_file(const std::filesystem::path& path);

}  // namespace lk::store
