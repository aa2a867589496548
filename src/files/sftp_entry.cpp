/*
 * Builds one listing entry from a name and its attributes, and sorts a listing. Sorting
 * lower-cases each name once into a KeyedEntry, stable-sorts those with compare_sftp_entries, then
 * moves the entries back in their new order.
 */
#include "files/sftp_entry.h"

#include <algorithm>

#include "files/lower_case.h"
#include "json/utf8.h"

namespace lk {

std::string perms_text(unsigned long mode) {
  static constexpr char kLetters[] = "rwxrwxrwx";
  std::string text(9, '-');
  for (int i = 0; i < 9; ++i) {
    // Bit i of the nine is 0400 shifted right by i, so i=0 tests owner read and i=8 tests 0001,
    // other execute. Mode 0755 gives "rwxr-xr-x".
    if (mode & (0400UL >> i)) text[i] = kLetters[i];
  }
  return text;
}

SftpEntry sftp_entry_from_stat(std::string_view name, const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  SftpEntry entry;
  entry.name = utf8::to_valid(name);
  const bool has_perms = attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS;
  // With no permissions field the type is unknown, so the entry counts as a file.
  entry.isDir = has_perms && (attrs.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR;
  entry.size = (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) ? attrs.filesize : 0;
  entry.mtime = (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) ? attrs.mtime : 0;
  entry.perms = has_perms ? perms_text(attrs.permissions) : std::string(9, '-');
  return entry;
}

bool compare_sftp_entries(const KeyedEntry& a, const KeyedEntry& b) {
  // Differing folder flags decide alone, so a folder sorts first whatever its name.
  if (a.entry.isDir != b.entry.isDir) return a.entry.isDir;
  // std::string compares as unsigned bytes, a prefix first.
  return a.key < b.key;
}

void sort_sftp_entries(std::vector<SftpEntry>& entries) {
  UnicodeLower lower;
  std::vector<KeyedEntry> keyed;
  keyed.reserve(entries.size());
  for (auto& entry : entries) {
    std::string key = lower(entry.name);
    keyed.push_back(KeyedEntry{std::move(entry), std::move(key)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), compare_sftp_entries);
  // keyed holds exactly entries.size() items, so every moved-from slot is overwritten.
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

}  // namespace lk
