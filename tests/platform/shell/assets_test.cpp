// Serving the embedded files: which file answers a path, its content type,
// and decompression of what the build stored.
#include "platform/shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace lk::platform {
namespace {

// A table of files compressed the way the build compresses them.
class Files {
 public:
  // Compresses text with the default Brotli settings into a buffer sized by
  // BrotliEncoderMaxCompressedSize plus 16 spare bytes; size goes in as that capacity and comes
  // back as the actual compressed length.
  void add(std::string path, const std::string& text) {
    // storage_ and paths_ are deques because appending to a deque leaves earlier elements at their
    // addresses, so the data pointers and paths in earlier records stay valid as files are added.
    auto& bytes = storage_.emplace_back(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = bytes.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, bytes.data()));
    paths_.push_back(std::move(path));
    // original_size is the uncompressed length that decompress is expected to check its output
    // against.
    files_.push_back(EmbeddedFile{paths_.back(), bytes.data(), size, text.size()});
  }
  std::span<const EmbeddedFile> span() const { return files_; }

 private:
  std::deque<std::vector<std::uint8_t>> storage_;
  std::deque<std::string> paths_;
  std::vector<EmbeddedFile> files_;
};

// Four files give one example of each lookup rule: an exact path, a .html sibling, a folder index
// and the start page.
Files site() {
  Files files;
  files.add("/index.html", "<!doctype html><title>larkspan</title>");
  files.add("/assets/index-abc.js", "console.log('x')");
  files.add("/about.html", "about");
  files.add("/docs/index.html", "docs");
  return files;
}

struct LookupCase {
  const char* request;
  const char* served;  // null: nothing
};

// Lookup order is exact path, then path + ".html", then path + "/index.html", then the start page;
// an empty path or a missing leading slash still resolves.
TEST(FindAsset, AnswersExactPathsThenTheFallbacks) {
  Files files = site();
  const LookupCase cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"assets/index-abc.js", "/assets/index-abc.js"},
      {"/about", "/about.html"},      // then + ".html"
      {"/docs", "/docs/index.html"},  // then + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/assets/missing.js", "/index.html"},    // finally the start page
      {"/ASSETS/index-abc.js", "/index.html"},  // paths are case-sensitive
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.request);
    const EmbeddedFile* file = find_asset(files.span(), c.request);
    // Each request must find something, because this table has /index.html as the last fallback.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, c.served);
  }
}

// Without /index.html there is no last fallback, so an unknown path and an empty table both give
// nullptr.
TEST(FindAsset, FindsNothingWithoutAStartPage) {
  Files files;
  files.add("/assets/a.js", "a");
  EXPECT_EQ(find_asset(files.span(), "/missing"), nullptr);
  EXPECT_EQ(find_asset({}, "/"), nullptr);
}

// Only the part after the final dot in the last path segment counts, and it is compared
// case-sensitively, so ".JS" is unknown.
TEST(ContentType, ComesFromTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-CtzNNjkt.js", "text/javascript"},
      {"/assets/index-oUotDUHK.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/font.woff2", "font/woff2"},
      {"/a.b/file", "application/octet-stream"},  // a dot in a folder is no extension
      {"/noext", "application/octet-stream"},
      {"/file.JS", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(content_type_for(path), type);
  }
}

TEST(Decompress, GivesBackTheOriginalBytes) {
  Files files;
  std::string big;
  // i * 7 % 256 steps through all byte values, zero included, across 100000 bytes, so the test
  // also covers a large, binary payload.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7 % 256);
  files.add("/big.bin", big);
  files.add("/empty.txt", "");
  // span() indexes follow add order: 0 is big, 1 is empty.
  auto out = decompress(files.span()[0]);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, big);
  auto empty = decompress(files.span()[1]);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");
}

TEST(Decompress, RefusesDataThatDoesNotMatchItsRecord) {
  Files files = site();
  // Three damaged records: an original_size off by one, a compressed stream cut in half, and four
  // bytes that aren't Brotli at all; each must give the same damaged-file text.
  EmbeddedFile wrong_size = files.span()[0];
  wrong_size.original_size += 1;
  EmbeddedFile truncated = files.span()[0];
  truncated.size /= 2;
  const std::uint8_t garbage[] = {0xff, 0x00, 0x12, 0x34};
  EmbeddedFile not_brotli{"/x.js", garbage, sizeof garbage, 10};
  for (const EmbeddedFile& file : {wrong_size, truncated, not_brotli}) {
    auto out = decompress(file);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "embedded file " + std::string(file.path) + " is damaged");
  }
}

}  // namespace
}  // namespace lk::platform
