// Reading known_hosts files, matching host names and deciding on a key.
#include "ssh/known_hosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/test_app.h"

namespace lk::ssh {
namespace {

// A real ed25519 public key and a second, different one.
constexpr std::string_view kKeyA =
    "AAAAC3NzaC1lZDI1NTE5AAAAIPwTxw+vVZIkpC+WPJLRuScvUMCCuX4SZ0lt/NOCPAKP";
constexpr std::string_view kKeyB =
    "AAAAC3NzaC1lZDI1NTE5AAAAIGJ1c3kgYmVlcyBtYWtlIGhvbmV5IGFsbCBkYXkgbG9u";

std::string blob_of(std::string_view base64) {
  auto entries = parse_known_hosts("h ssh-ed25519 " + std::string(base64) + "\n");
  return entries.empty() ? std::string() : entries[0].key_blob;
}

TEST(KnownHosts, ParseKeepsGoodLinesAndSkipsTheRest) {
  std::string text;
  text += "# a comment\n";
  text += "\n";
  text += "host1 ssh-ed25519 " + std::string(kKeyA) + " comment words\r\n";
  text += "broken line\n";
  text += "host2 ssh-rsa " + std::string(kKeyA) + "\n";  // type does not match the key
  text += "host3 ssh-ed25519 !!notbase64!!\n";
  text += "@revoked host4 ssh-ed25519 " + std::string(kKeyB) + "\n";
  text += "@cert-authority *.example ssh-ed25519 " + std::string(kKeyA) + "\n";
  text += "@unknown-marker host5 ssh-ed25519 " + std::string(kKeyA) + "\n";
  text += "\thost6,host7\tssh-ed25519\t" + std::string(kKeyB);  // no final line feed

  auto entries = parse_known_hosts(text);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].patterns, "host1");
  EXPECT_EQ(entries[0].key_type, "ssh-ed25519");
  EXPECT_EQ(entries[0].key_blob, blob_of(kKeyA));
  EXPECT_EQ(entries[1].marker, Marker::revoked);
  EXPECT_EQ(entries[1].patterns, "host4");
  EXPECT_EQ(entries[2].marker, Marker::cert_authority);
  EXPECT_EQ(entries[3].patterns, "host6,host7");
  EXPECT_EQ(entries[3].key_blob, blob_of(kKeyB));
}

TEST(KnownHosts, HostPatterns) {
  struct Case {
    std::string_view patterns, name;
    bool matches;
  } cases[] = {
      {"db1", "db1", true},
      {"db1", "DB1", true},  // names compare in lower case
      {"DB1", "db1", true},
      {"db1", "[db1]:2222", false},  // a plain name is port 22 only
      {"[db1]:2222", "[db1]:2222", true},
      {"[db1]:2222", "[db1]:22222", false},
      {"web,db1,cache", "db1", true},
      {"web,cache", "db1", false},
      {"*.example.org", "a.example.org", true},
      {"*.example.org", "example.org", false},
      {"db?", "db7", true},
      {"db?", "db10", false},
      {"*,!db1", "db1", false},  // a negated match wins
      {"!db1,*", "db2", true},
      {"!db1", "db2", false},  // negation alone matches nothing
      {"[127.0.0.1]:*", "[127.0.0.1]:2200", true},
      {"|1|AQIDBAUGBwgJCgsMDQ4PEBESExQ=|WEaXkXzYUk1n8xPf4kupwu8t2kc=", "example.org", true},
      {"|1|AQIDBAUGBwgJCgsMDQ4PEBESExQ=|WEaXkXzYUk1n8xPf4kupwu8t2kc=", "Example.ORG", true},
      {"|1|AQIDBAUGBwgJCgsMDQ4PEBESExQ=|WEaXkXzYUk1n8xPf4kupwu8t2kc=", "example.com", false},
      {"|1|AQIDBAUGBwgJCgsMDQ4PEBESExQ=|CVbUUe4aws/zpZAv30kPWMFtFO8=", "[db1]:2222", true},
      {"|1|AQIDBAUGBwgJCgsMDQ4PEBESExQ=|broken", "example.org", false},
      {"|1|nobar", "example.org", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_matches(c.patterns, c.name), c.matches) << c.patterns << " vs " << c.name;
  }
}

TEST(KnownHosts, NameCarriesThePortUnless22) {
  EXPECT_EQ(known_hosts_name("db1", 22), "db1");
  EXPECT_EQ(known_hosts_name("db1", 2222), "[db1]:2222");
  EXPECT_EQ(known_hosts_name("127.0.0.1", 40000), "[127.0.0.1]:40000");
}

TEST(KnownHosts, Verdicts) {
  std::string a(kKeyA), b(kKeyB);
  struct Case {
    std::string file;
    HostKeyVerdict::Kind expected;
  } cases[] = {
      {"db1 ssh-ed25519 " + a + "\n", HostKeyVerdict::known},
      {"other ssh-ed25519 " + a + "\n", HostKeyVerdict::unknown},
      {"", HostKeyVerdict::unknown},
      {"db1 ssh-ed25519 " + b + "\n", HostKeyVerdict::changed},
      // Any matching line with the key is enough, as in OpenSSH.
      {"db1 ssh-ed25519 " + b + "\ndb1 ssh-ed25519 " + a + "\n", HostKeyVerdict::known},
      {"@revoked * ssh-ed25519 " + a + "\ndb1 ssh-ed25519 " + a + "\n", HostKeyVerdict::revoked},
      {"@revoked * ssh-ed25519 " + b + "\ndb1 ssh-ed25519 " + a + "\n", HostKeyVerdict::known},
      // A certificate authority line is no host key.
      {"@cert-authority db1 ssh-ed25519 " + a + "\n", HostKeyVerdict::unknown},
      {"@cert-authority db1 ssh-ed25519 " + b + "\n", HostKeyVerdict::unknown},
  };
  for (const auto& c : cases) {
    std::vector<KnownHostsFile> files{{"/f", parse_known_hosts(c.file)}};
    EXPECT_EQ(check_host_key(files, "db1", blob_of(kKeyA)).kind, c.expected) << c.file;
  }
}

TEST(KnownHosts, RecordedTypesComeInFileOrder) {
  std::string text =
      "db1 ecdsa-sha2-nistp256 "
      "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBDx+"
      "ZqhUsNJ0I6QO0MBmZTB3sywL5OsGqJdj4ujtObLWqr9e9Tf1Lk1XPMi5AF+Umyq4jGg2TkmiBIy4Z59TJdo=\n"
      "db1 ssh-ed25519 " +
      std::string(kKeyA) +
      "\n"
      "@revoked db1 ssh-ed25519 " +
      std::string(kKeyB) +
      "\n"
      "other ssh-ed25519 " +
      std::string(kKeyB) + "\n";
  std::vector<KnownHostsFile> files{{"/f", parse_known_hosts(text)}};
  EXPECT_EQ(recorded_key_types(files, "db1"),
            (std::vector<std::string>{"ecdsa-sha2-nistp256", "ssh-ed25519"}));
  EXPECT_TRUE(recorded_key_types(files, "nobody").empty());
}

TEST(KnownHosts, FingerprintIsUnpaddedSha256) {
  // As ssh-keygen -l prints it for kKeyA.
  EXPECT_EQ(sha256_fingerprint(blob_of(kKeyA)),
            "SHA256:Tg3wd7ZFCvvmVY2xkfBsw4bR9v1xP7lDXR0nrmk2Rro");
}

TEST(KnownHosts, RecordCreatesFolderAndFileWithPrivateModes) {
  test::TempDir dir;
  auto file = dir.path() / ".ssh" / "known_hosts";
  auto blob = blob_of(kKeyA);
  auto first = record_host_key(file, "[db1]:2222", "ssh-ed25519", blob);
  ASSERT_TRUE(first.ok()) << first.error();
  // Recording again finds the key and writes nothing.
  ASSERT_TRUE(record_host_key(file, "[db1]:2222", "ssh-ed25519", blob).ok());

  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "[db1]:2222 ssh-ed25519 " + std::string(kKeyA) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KnownHosts, RecordAppendsAfterALastLineWithoutLineFeedAndSeesAnotherKey) {
  test::TempDir dir;
  auto file = dir.path() / "known_hosts";
  { std::ofstream(file) << "db1 ssh-ed25519 " << kKeyB; }
  // The name already holds another key by the time we lock: that verdict, no write.
  auto changed = record_host_key(file, "db1", "ssh-ed25519", blob_of(kKeyA));
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed->kind, HostKeyVerdict::changed);

  ASSERT_TRUE(record_host_key(file, "db2", "ssh-ed25519", blob_of(kKeyA)).ok());
  auto read = read_known_hosts(file);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->entries.size(), 2u);
  EXPECT_EQ(read->entries[1].patterns, "db2");
}

TEST(KnownHosts, MissingFileIsEmptyUnreadableFileIsAnError) {
  test::TempDir dir;
  auto missing = read_known_hosts(dir.path() / "none");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->entries.empty());
  auto folder = read_known_hosts(dir.path());  // a folder cannot be read as a file
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().rfind("could not read " + dir.path().string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace lk::ssh
