// One entry of a remote folder as the listing answers it, and the listing's
// order: folders first, then by Unicode lower-cased name, byte for byte.
#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace lk {

struct SftpEntry {
  std::string name;
  bool isDir = false;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  std::string perms;
};

}  // namespace lk

template <>
struct lk::json::Record<lk::SftpEntry> {
  static constexpr std::string_view name = "SftpEntry";
  static auto fields() {
    return std::tuple{
        required("name", &SftpEntry::name),   required("isDir", &SftpEntry::isDir),
        required("size", &SftpEntry::size),   required("mtime", &SftpEntry::mtime),
        required("perms", &SftpEntry::perms),
    };
  }
};

namespace lk {

// The nine low permission bits as "rwxr-xr-x"; type and setuid, setgid and
// sticky bits are not shown.
std::string perms_text(unsigned long mode);

// Fields the server did not send read as false, 0 and "---------". `name` is
// taken as the server sent it; invalid UTF-8 becomes U+FFFD.
SftpEntry sftp_entry_from_stat(std::string_view name, const LIBSSH2_SFTP_ATTRIBUTES& attrs);

// An entry with its sort key (its lower-cased name).
struct KeyedEntry {
  SftpEntry entry;
  std::string key;
};

// Folders before everything else, then by key as bytes; equal keys are equal.
bool compare_sftp_entries(const KeyedEntry& a, const KeyedEntry& b);

// Stable: entries with equal keys keep the server's order.
void sort_sftp_entries(std::vector<SftpEntry>& entries);

}  // namespace lk
