/*
 * Decides whether two URIs share an origin by parsing both with GLib and comparing the lower-cased
 * scheme and host, and the port exactly.
 */
#include "platform/shell/origin.h"

#include <glib.h>

namespace lk::platform {

namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;
};

void free_uri(GUri* uri) { g_uri_unref(uri); }

bool parse_origin(const std::string& text, Origin& out) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool ok = scheme != nullptr && host != nullptr && *host != '\0';
  if (ok) {
    char* lower_scheme = g_ascii_strdown(scheme, -1);
    char* lower_host = g_ascii_strdown(host, -1);
    out.scheme = lower_scheme;
    out.host = lower_host;
    out.port = g_uri_get_port(uri);
    g_free(lower_scheme);
    g_free(lower_host);
  }
  free_uri(uri);
  return ok;
}

}  // namespace

bool same_origin(const std::string& uri, const std::string& origin) {
  Origin a;
  Origin b;
  if (!parse_origin(uri, a) || !parse_origin(origin, b)) return false;
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace lk::platform
