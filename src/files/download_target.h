// The local side of a download: a new file in the Downloads folder under
// `HOME`, under the remote file's name or "{n}-{name}" when that is taken.
// The file is created exclusively and never through a symbolic link, so a
// download neither overwrites anything nor writes outside Downloads; a
// download that does not finish removes its own partial file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lk {

// The name a download of `remote_path` is saved under: its last component,
// or "download" when it has none ("/", a path ending in "..").
std::string download_name(std::string_view remote_path);

class DownloadTarget {
 public:
  // Creates the file for `name` in $HOME/Downloads, which must exist (it is
  // never created). Fails with "HOME not set" when HOME is absent, empty,
  // relative or not UTF-8, else with the system's error text.
  static Result<DownloadTarget> create(std::string_view name);

  DownloadTarget(DownloadTarget&& other) noexcept;
  DownloadTarget& operator=(DownloadTarget&&) = delete;
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;
  ~DownloadTarget();  // removes the file unless `finish` succeeded

  Status write(std::span<const char> bytes);
  // Closes the file and answers its full path.
  Result<std::string> finish();

 private:
  DownloadTarget(int folder, int file, std::string folder_path, std::string name)
      : folder_(folder),
        file_(file),
        folder_path_(std::move(folder_path)),
        name_(std::move(name)) {}

  int folder_ = -1;
  int file_ = -1;
  std::string folder_path_;
  std::string name_;
  bool finished_ = false;
};

}  // namespace lk
