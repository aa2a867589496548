// The bounded read on its own: it stops at the bytes that actually come, not
// at the size the server reported (which a growing file or a device belies).
#include <gtest/gtest.h>

#include "files/sftp_transfer.h"
#include "sftp_fixture.h"
#include "ssh/connect.h"
#include "store/records/records.h"

namespace lk::test {
namespace {

class SftpTransfer : public SftpTest {};

TEST_F(SftpTransfer, ReadAtMostStopsAtTheLimit) {
  const std::string big = pattern(3 * kTransferBlock + 5);
  auto path = make_file("work/f", big);
  auto params = json::from_value<ConnectionParams>(this->params());
  ASSERT_TRUE(params.ok()) << params.error();
  auto session = ssh::connect(*params);
  ASSERT_TRUE(session.ok()) << session.error();
  auto sftp = Sftp::start(*session);
  ASSERT_TRUE(sftp.ok()) << sftp.error();

  struct Case {
    std::uint64_t limit;
    bool ok;
  };
  const Case cases[] = {{big.size(), true},
                        {big.size() - 1, false},
                        {kTransferBlock, false},
                        {0, false},
                        {big.size() * 2, true}};
  for (const auto& c : cases) {
    auto file = sftp->open_file(path.string(), LIBSSH2_FXF_READ, 0644);
    ASSERT_TRUE(file.ok()) << file.error();
    auto content = read_at_most(*sftp, *file, c.limit, "too large");
    EXPECT_EQ(content.ok(), c.ok) << c.limit;
    if (content.ok()) {
      EXPECT_TRUE(std::string(content->begin(), content->end()) == big);
    } else {
      EXPECT_EQ(content.error(), "too large");
    }
  }
}

}  // namespace
}  // namespace lk::test
