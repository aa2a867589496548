/*
 * Serves the embedded files to WebKit under the application's custom scheme. register_app_scheme
 * hands WebKit a heap SchemeFiles, which WebKit frees through the scheme's destroy notify. For
 * each request, serve looks up the path, decompresses the file, and answers with a memory stream
 * and status 200, setting the content type both on the response and as a header. A failed lookup
 * or decode finishes the request with a GIO error instead.
 */
#include "platform/shell/scheme.h"

#include <libsoup/soup.h>

#include <memory>

#include "platform/shell/assets.h"
#include "platform/shell/gobject_ref.h"

namespace lk::platform {

namespace {

struct SchemeFiles {
  std::span<const EmbeddedFile> files;
};

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code,
                       const std::string& text) {
  GErrorRef error(g_error_new_literal(G_IO_ERROR, code, text.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeFiles*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is served as "/", which find_asset maps to /index.html.
  const EmbeddedFile* file = find_asset(scheme->files, path != nullptr ? path : "/");
  if (file == nullptr) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND,
                      std::string("not found: ") + (path ? path : ""));
    return;
  }
  // WebKit does not decode Content-Encoding on custom-scheme responses, so
  // the file is decompressed here.
  auto body = decompress(*file);
  if (!body) {
    finish_with_error(request, G_IO_ERROR_INVALID_DATA, body.error());
    return;
  }
  const gsize length = body->size();
  // The string moves to the heap so that its buffer outlives this function; the GBytes frees it
  // when its last reference goes.
  auto owned = std::make_unique<std::string>(std::move(body).value());
  const char* bytes_data = owned->data();
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_data, length,
      [](gpointer text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); },
      owned.release());
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so this one can be dropped.
  g_bytes_unref(bytes);
  GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  const std::string type(content_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The header too, so the page's own fetches see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files) {
  auto scheme = std::make_unique<SchemeFiles>(SchemeFiles{files});
  webkit_web_context_register_uri_scheme(
      context, kAppScheme, serve, scheme.release(),
      [](gpointer data) { std::unique_ptr<SchemeFiles>(static_cast<SchemeFiles*>(data)); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace lk::platform
