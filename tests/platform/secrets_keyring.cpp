/*
 * Test helpers that reach the Secret Service through libsecret to inspect and plant stored
 * credentials directly. Items are found by searching on a "service" and "user" attribute pair
 * under a schema restated here, and planted into the default collection; every GLib error becomes
 * a std::runtime_error through check. Two helpers read the environment to tell whether a test
 * keyring is in use and whether its mode is "none". The lock and unlock helpers change the default
 * collection's state, the unlock by restarting the keyring daemon and polling until it answers
 * unlocked.
 */
#include "platform/secrets_keyring.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/secrets/glib_handles.h"

namespace lk::test::keyring {

namespace {

namespace glib = lk::platform::glib;

// The schema of src/platform/secrets, written again on purpose: the tests pin
// the stored mapping rather than share it.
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

void check(const glib::ErrorOut& error, const char* what) {
  // Does nothing when no error was set; otherwise the exception names the failing call and carries
  // GLib's message.
  if (error) throw std::runtime_error(std::string(what) + ": " + error.get()->message);
}

glib::ObjectPtr<SecretService> service() {
  glib::ErrorOut error;
  glib::ObjectPtr<SecretService> proxy(
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, error.out()));
  check(error, "secret_service_get_sync");
  return proxy;
}

glib::ObjectPtr<SecretCollection> default_collection(SecretService* proxy) {
  glib::ErrorOut error;
  glib::ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      proxy, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, error.out()));
  check(error, "secret_collection_for_alias_sync");
  // No error but a null result means no collection holds the default alias.
  if (!collection) throw std::runtime_error("no default collection");
  return collection;
}

glib::HashTablePtr attributes(std::string_view service_name, std::string_view user) {
  // The table frees keys and values with g_free, so both are inserted as copies; g_strndup takes
  // the size because a string_view need not end in NUL.
  glib::HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"),
                      g_strndup(service_name.data(), service_name.size()));
  g_hash_table_insert(table.get(), g_strdup("user"), g_strndup(user.data(), user.size()));
  return table;
}

glib::ItemListPtr search(std::string_view service_name, std::string_view user, int flags) {
  auto query = attributes(service_name, user);
  glib::ErrorOut error;
  glib::ItemListPtr items(secret_service_search_sync(
      nullptr, schema(), query.get(), static_cast<SecretSearchFlags>(flags), nullptr, error.out()));
  check(error, "secret_service_search_sync");
  return items;
}

void create_item(std::string_view service_name, std::string_view user, std::string_view bytes,
                 SecretItemCreateFlags flags) {
  auto proxy = service();
  auto collection = default_collection(proxy.get());
  auto attrs = attributes(service_name, user);
  glib::SecretValuePtr value(
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
  // The label is "user.service".
  const std::string label = std::string(user) + "." + std::string(service_name);
  glib::ErrorOut error;
  // The item handle is kept only so its reference is released. REPLACE overwrites an item with the
  // same attributes, while NONE adds another beside it.
  glib::ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attrs.get(),
                                                           label.c_str(), value.get(), flags,
                                                           nullptr, error.out()));
  check(error, "secret_item_create_sync");
}

}  // namespace

bool under_test_keyring() { return std::getenv("LARKSPAN_TEST_SECRET_SERVICE") != nullptr; }

bool without_secret_service() {
  const char* mode = std::getenv("LARKSPAN_TEST_SECRET_SERVICE");
  return mode != nullptr && std::string_view(mode) == "none";
}

void lock_default_collection() {
  auto proxy = service();
  auto collection = default_collection(proxy.get());
  std::unique_ptr<GList, decltype(&g_list_free)> objects(g_list_append(nullptr, collection.get()),
                                                         &g_list_free);
  glib::ErrorOut error;
  secret_service_lock_sync(proxy.get(), objects.get(), nullptr, nullptr, error.out());
  check(error, "secret_service_lock_sync");
}

void unlock_default_collection() {
  // The password comes from the environment and is expanded by the shell; --replace makes the new
  // daemon take over from the running one.
  const int status = std::system(
      "printf '%s\\n' \"$LARKSPAN_TEST_KEYRING_PASSWORD\" | "
      "gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1");
  if (status != 0) throw std::runtime_error("could not restart gnome-keyring-daemon");
  // The new daemon takes the bus name a moment after the command returns;
  // libsecret's cached proxy still speaks to the old one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // Each try reconnects from scratch. A runtime_error from either lookup means the daemon is not
    // ready yet, and tries repeat every 50 ms for up to 20 s.
    secret_service_disconnect();
    try {
      auto proxy = service();
      if (!secret_collection_get_locked(default_collection(proxy.get()).get())) return;
    } catch (const std::runtime_error&) {
      // Not up yet.
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the keyring did not come back unlocked");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int count_entries(std::string_view service_name, std::string_view user) {
  // SECRET_SEARCH_ALL counts every match, not just the first.
  return static_cast<int>(g_list_length(search(service_name, user, SECRET_SEARCH_ALL).get()));
}

void plant_bytes(std::string_view service_name, std::string_view user, std::string_view bytes) {
  create_item(service_name, user, bytes, SECRET_ITEM_CREATE_REPLACE);
}

void plant_duplicate(std::string_view service_name, std::string_view user, std::string_view text) {
  create_item(service_name, user, text, SECRET_ITEM_CREATE_NONE);
}

std::optional<std::string> label_of(std::string_view service_name, std::string_view user) {
  auto items = search(service_name, user, SECRET_SEARCH_ALL);
  // An empty GList is null, so no match gives nullopt. Only the first match's label is read, and a
  // null label becomes "".
  if (!items) return std::nullopt;
  std::unique_ptr<gchar, decltype(&g_free)> label(secret_item_get_label(SECRET_ITEM(items->data)),
                                                  &g_free);
  return std::string(label ? label.get() : "");
}

std::optional<std::string> raw_secret(std::string_view service_name, std::string_view user) {
  auto items = search(service_name, user,
                      SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::nullopt;
  glib::SecretValuePtr value(secret_item_get_secret(SECRET_ITEM(items->data)));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Built with the length, so embedded NULs and non-text bytes survive.
  return std::string(bytes, length);
}

}  // namespace lk::test::keyring
