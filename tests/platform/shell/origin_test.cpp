// Only the application's own origin may send commands and be navigated to.
#include "platform/shell/origin.h"

#include <gtest/gtest.h>

namespace lk::platform {
namespace {

// One comparison: a URI, the allowed origin, and whether they should count as the same.
struct OriginCase {
  const char* uri;
  const char* origin;
  bool same;
};

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  const OriginCase cases[] = {
      {"larkspan://localhost/index.html", "larkspan://localhost", true},
      {"larkspan://localhost", "larkspan://localhost", true},
      {"larkspan://localhost/assets/x.js?v=1#top", "larkspan://localhost", true},
      {"LARKSPAN://LocalHost/index.html", "larkspan://localhost", true},
      {"larkspan://evil/index.html", "larkspan://localhost", false},
      {"larkspan://localhost.evil/", "larkspan://localhost", false},
      {"larkspan://localhost:1/", "larkspan://localhost", false},
      {"https://localhost/", "larkspan://localhost", false},
      {"about:blank", "larkspan://localhost", false},
      {"data:text/html,<p>x</p>", "larkspan://localhost", false},
      {"file:///etc/passwd", "larkspan://localhost", false},
      {"", "larkspan://localhost", false},
      {"not a uri", "larkspan://localhost", false},
      {"http://localhost:1420/", "http://localhost:1420/", true},
      {"http://localhost:1421/", "http://localhost:1420/", false},
      {"http://127.0.0.1:1420/", "http://localhost:1420/", false},
      {"https://localhost:1420/", "http://localhost:1420/", false},
  };
  // Each failure is labelled with both strings.
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " vs " + c.origin);
    EXPECT_EQ(same_origin(c.uri, c.origin), c.same);
  }
}

}  // namespace
}  // namespace lk::platform
