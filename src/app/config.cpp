/*
 * Fills the fixed application configuration, taking the front-end file table from the caller. It
 * sets a development URL only when the build defines one.
 */
#include "app/config.h"

namespace lk {

AppConfig create_context(std::span<const EmbeddedFile> files) {
  AppConfig config;
  config.product_name = "larkspan";
  config.version = "0.1.0";
  config.identifier = std::string(kIdentifier);
  config.description = "Set up any Linux server from your desktop.";
  config.files = files;
#ifdef LARKSPAN_DEV_URL
  config.dev_url = "http://localhost:1420/";
#endif
  return config;
}

}  // namespace lk
