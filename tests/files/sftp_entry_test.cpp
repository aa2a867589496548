#include "files/sftp_entry.h"

#include <gtest/gtest.h>

#include "files/lower_case.h"

namespace lk {
namespace {

TEST(PermsText, ShowsOnlyTheNineLowBits) {
  struct Case {
    unsigned long mode;
    const char* text;
  };
  const Case cases[] = {
      {0755, "rwxr-xr-x"},    {0644, "rw-r--r--"},   {04755, "rwxr-xr-x"},
      {0100600, "rw-------"}, {040000, "---------"}, {01777, "rwxrwxrwx"},
      {0421, "r---w---x"},    {0124, "--x-w-r--"},   {0120777, "rwxrwxrwx"},
  };
  for (const auto& c : cases) EXPECT_EQ(perms_text(c.mode), c.text) << std::oct << c.mode;
}

LIBSSH2_SFTP_ATTRIBUTES attrs(unsigned long flags, unsigned long mode) {
  LIBSSH2_SFTP_ATTRIBUTES a{};
  a.flags = flags;
  a.permissions = mode;
  a.filesize = 1234;
  a.mtime = 1700000000;
  return a;
}

TEST(SftpEntryFromStat, ReadsOnlyTheFieldsTheServerSent) {
  constexpr unsigned long kAll =
      LIBSSH2_SFTP_ATTR_PERMISSIONS | LIBSSH2_SFTP_ATTR_SIZE | LIBSSH2_SFTP_ATTR_ACMODTIME;
  auto dir = sftp_entry_from_stat("d", attrs(kAll, 040755));
  EXPECT_EQ(json::write(dir),
            R"({"name":"d","isDir":true,"size":1234,"mtime":1700000000,"perms":"rwxr-xr-x"})");

  // A link to a folder is not a folder: only the entry's own type counts.
  EXPECT_FALSE(sftp_entry_from_stat("l", attrs(kAll, 0120777)).isDir);
  EXPECT_FALSE(sftp_entry_from_stat("f", attrs(kAll, 0100644)).isDir);

  // Type bits say folder, but no permission bits were sent: nothing is known.
  auto bare = sftp_entry_from_stat("x", attrs(0, 040755));
  EXPECT_EQ(json::write(bare),
            R"({"name":"x","isDir":false,"size":0,"mtime":0,"perms":"---------"})");

  auto invalid = sftp_entry_from_stat(
      "a\xff"
      "b",
      attrs(kAll, 0100644));
  EXPECT_EQ(invalid.name,
            "a\xEF\xBF\xBD"
            "b");
}

std::vector<std::string> sorted(const std::vector<std::pair<std::string, bool>>& server_order) {
  std::vector<SftpEntry> entries;
  for (const auto& [name, dir] : server_order) {
    SftpEntry e;
    e.name = name;
    e.isDir = dir;
    entries.push_back(e);
  }
  sort_sftp_entries(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(SortSftpEntries, FoldersFirstThenLowerCasedBytes) {
  struct Case {
    std::vector<std::pair<std::string, bool>> server_order;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Equal keys (A, a) keep the server's order.
      {{{"b.txt", false}, {"A", false}, {"Zeta", true}, {"a", false}, {"alpha", true}},
       {"alpha", "Zeta", "A", "a", "b.txt"}},
      {{{"a", false}, {"B", false}, {"A", false}, {"b", false}}, {"a", "A", "B", "b"}},
      // "_" (0x5F) before "a" (0x61), although it is after "A" (0x41).
      {{{"apple", false}, {"_init", false}, {"Zoo", false}}, {"_init", "apple", "Zoo"}},
      // É is keyed as é (0xC3 0xA9), after every ASCII letter.
      {{{"\xC3\x89t\xC3\xA9", false}, {"zebra", false}, {"Eagle", false}},
       {"Eagle", "zebra", "\xC3\x89t\xC3\xA9"}},
      // A prefix comes first; no natural-number order.
      {{{"file9", false}, {"file10", false}, {"file", false}}, {"file", "file10", "file9"}},
      // Beyond A to Z: Ä is keyed as ä.
      {{{"\xC3\xA4x", false},
        {"\xC3\x84"
         "a",
         false}},
       {"\xC3\x84"
        "a",
        "\xC3\xA4x"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(c.server_order), c.expected);
}

TEST(UnicodeLowerKey, UsesTheFullMappingAndFinalSigma) {
  UnicodeLower lower;
  struct Case {
    const char* text;
    const char* lowered;
  };
  const Case cases[] = {
      {"ABC", "abc"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},      // ΟΔΟΣ → οδος (final ς)
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ → σα
      {"\xC4\xB0", "i\xCC\x87"},                 // İ → i + combining dot
      {"\xD0\x96", "\xD0\xB6"},                  // Ж → ж
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.text), c.lowered) << c.text;
}

}  // namespace
}  // namespace lk
