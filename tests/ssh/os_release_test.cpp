// Reading /etc/os-release text.
#include "ssh/os_release.h"

#include <gtest/gtest.h>

namespace lk::ssh {
namespace {

// Each row runs parse_os_release on raw text and checks every field. The rows show that keys match
// only at the start of a line and with exact case, so "# ID", " ID" and "id" are all ignored. A
// line may end in "\n" or "\r\n". Double quotes at both ends are stripped, while single quotes are
// kept. The supported flag follows the parsed id, so "Ubuntu" and "'ubuntu'" are both unsupported.
TEST(OsRelease, Table) {
  struct Case {
    std::string_view text;
    std::string id, version, pretty;
    bool supported;
  } cases[] = {
      {"ID=\"ubuntu\"\nVERSION_ID=\"22.04\"\nPRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\n", "ubuntu",
       "22.04", "Ubuntu 22.04.3 LTS", true},
      {"ID=ubuntu\r\nVERSION_ID=22.04\r\n", "ubuntu", "22.04", "", true},
      // A last line ending in a carriage return without a line feed keeps it.
      {"VERSION_ID=1\nID=ubuntu\r", "ubuntu\r", "1", "", false},
      {"ID='ubuntu'\n", "'ubuntu'", "", "", false},
      {"ID=Ubuntu\n", "Ubuntu", "", "", false},
      {"ID=\"\"\n", "", "", "", false},
      {"ID=\"\"debian\"\"\n", "debian", "", "", true},     // every quote at the ends goes
      {"ID=\"a\\\"b\"\n", "a\\\"b", "", "", false},        // nothing inside is unescaped
      {"ID=fedora\nID=debian\n", "debian", "", "", true},  // the last line wins
      {"ID_LIKE=debian\nVERSION_CODENAME=bookworm\n# ID=debian\n ID=debian\nid=debian\n", "", "",
       "", false},
      {"ID=\n", "", "", "", false},
      {"", "", "", "", false},
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nID=debian\n",
       "debian", "12", "Debian GNU/Linux 12 (bookworm)", true},
  };
  for (const auto& c : cases) {
    auto info = parse_os_release(c.text);
    EXPECT_EQ(info.distroId, c.id) << c.text;
    EXPECT_EQ(info.versionId, c.version) << c.text;
    EXPECT_EQ(info.prettyName, c.pretty) << c.text;
    EXPECT_EQ(info.supported, c.supported) << c.text;
    // Parsing alone never sets passwordlessSudo; it stays false whatever the text holds.
    EXPECT_FALSE(info.passwordlessSudo);
  }
}

// Matching is exact: a different case, a trailing blank or a version suffix all make an id
// unsupported, and so does the empty id.
TEST(OsRelease, SupportedIdentifiers) {
  for (auto id : {"rhel", "rocky", "ubuntu", "debian", "fedora", "centos", "alpine", "almalinux"}) {
    EXPECT_TRUE(is_supported_distro(id)) << id;
  }
  for (auto id : {"", "arch", "Debian", "debian ", "rhel8", "opensuse"}) {
    EXPECT_FALSE(is_supported_distro(id)) << id;
  }
}

// The expected text fixes both the key order and the escaping of the double quotes inside
// prettyName.
TEST(OsRelease, JsonFormKeepsTheKeyOrder) {
  DistroInfo info{"debian", "12", "Debian \"12\"", true, true};
  EXPECT_EQ(json::write(info),
            R"({"distroId":"debian","versionId":"12","prettyName":"Debian \"12\"",)"
            R"("passwordlessSudo":true,"supported":true})");
}

}  // namespace
}  // namespace lk::ssh
