#include "platform/secrets/secret_store.h"

#include <mutex>
#include <string>

#include "platform/secrets/glib_handles.h"

namespace lk::platform {

namespace {

// Stored data: changing any of these loses every entry already on a machine.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"com.quindlewood.tarnhollow.Credential",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

constexpr const char* kMissingText = "No matching entry found in secure storage";

// libsecret and the D-Bus proxy behind it are used from several threads (the
// AI request reads settings on a pool thread); one call at a time.
std::mutex& store_lock() {
  static std::mutex lock;
  return lock;
}

Error no_access(std::string_view why) {
  return fail("Couldn't access platform secure storage: " + std::string(why));
}

// A locked collection, a missing service or bus: the store is out of reach.
// Anything else the service answers is a failure of the store itself.
Error from_gerror(GError* error) {
  // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name …" → "The name …".
  g_dbus_error_strip_remote_error(error);
  const bool unreachable =
      error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
      (error->domain == SECRET_ERROR &&
       (error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT));
  if (unreachable) return no_access(error->message);
  return fail("Platform secure storage failure: " + std::string(error->message));
}

glib::HashTablePtr attributes(const std::string& service, const std::string& user) {
  glib::HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  // The table borrows the texts; both outlive it in the callers.
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  return table;
}

std::string labels_of(GList* items) {
  std::string labels;
  for (GList* at = items; at != nullptr; at = at->next) {
    gchar* label = secret_item_get_label(SECRET_ITEM(at->data));
    if (!labels.empty()) labels += ", ";
    labels += label != nullptr ? label : "";
    g_free(label);
  }
  return labels;
}

}  // namespace

Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view user) {
  const std::string service_text(service), user_text(user);
  std::lock_guard guard(store_lock());
  auto query = attributes(service_text, user_text);
  glib::ErrorOut error;
  // A plain lookup answers "not found" for a locked collection, which would
  // read as a missing entry; searching tells the two apart.
  glib::ItemListPtr items(secret_service_search_sync(
      nullptr, schema(), query.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, error.out()));
  if (error) return from_gerror(error.get());
  const guint count = g_list_length(items.get());
  if (count == 0) return std::optional<std::string>();
  if (count > 1) {
    return fail("Entry is matched by " + std::to_string(count) +
                " credentials: " + labels_of(items.get()));
  }
  SecretItem* item = SECRET_ITEM(items->data);
  if (secret_item_get_locked(item)) return no_access("the collection is locked");
  glib::SecretValuePtr value(secret_item_get_secret(item));
  if (!value) return no_access("the secret could not be loaded");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    return fail("Data is not UTF-8 encoded");
  }
  return std::optional<std::string>(std::string(bytes, length));
}

Status write_secret(std::string_view service, std::string_view user, std::string_view text) {
  const std::string service_text(service), user_text(user);
  const std::string label = user_text + "." + service_text;
  std::lock_guard guard(store_lock());
  glib::SecretValuePtr value(
      secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  glib::ErrorOut error;
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, error.out(),
      "service", service_text.c_str(), "user", user_text.c_str(), nullptr);
  if (error) return from_gerror(error.get());
  if (!stored) return fail("Platform secure storage failure: the entry was not stored");
  return {};
}

Status delete_secret(std::string_view service, std::string_view user) {
  const std::string service_text(service), user_text(user);
  std::lock_guard guard(store_lock());
  glib::ErrorOut error;
  const gboolean removed =
      secret_password_clear_sync(schema(), nullptr, error.out(), "service", service_text.c_str(),
                                 "user", user_text.c_str(), nullptr);
  if (error) return from_gerror(error.get());
  if (!removed) return fail(kMissingText);
  return {};
}

}  // namespace lk::platform
