// Whole-file reads and crash-safe whole-file replacement for the store's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lk::store {

// The file's bytes; nullopt only when it is missing (ENOENT, or ENOTDIR for a
// folder on its way that is a file). Every other failure is its I/O text, so a
// passing fault never reads as an empty store that a save would overwrite.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

// As read_file_if_present, for a file that must hold UTF-8 text: other bytes
// answer "stream did not contain valid UTF-8".
Result<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path);

// Replaces the file with `bytes` (mode 0600): written to a temporary file in
// the same folder, flushed, renamed over the old one, and the folder flushed.
// A failure at any step leaves the old file whole and no temporary file behind.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and its missing parents with mode 0700; an existing
// folder is fine.
Status make_private_dir(const std::filesystem::path& path);

}  // namespace lk::store
