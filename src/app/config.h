// The application's configuration, fixed at build time: identity, the one
// window and the embedded front-end files the shell serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lk {

// One front-end file, stored brotli-compressed in the program.
struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-….js", …
  const std::uint8_t* data;
  std::size_t size;           // compressed length
  std::size_t original_size;  // length once decompressed
};

struct WindowConfig {
  std::string label = "main";
  std::string title = "larkspan";
  std::string start_page = "index.html";
  int width = 1280;
  int height = 800;
  int min_width = 1024;
  int min_height = 640;
  // #16294e, opaque: the page background of the theme, shown before it draws.
  std::uint8_t background_red = 22, background_green = 41, background_blue = 78,
               background_alpha = 255;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  std::span<const EmbeddedFile> files;
  // Set only in a build configured for development: the page comes from the
  // development server instead of the embedded files.
  std::optional<std::string> dev_url;
};

// The identifier, which also names the data folder and the credential service.
inline constexpr std::string_view kIdentifier = "com.quindlewood.tarnhollow";

// Builds the complete configuration from the embedded-file table.
AppConfig create_context(std::span<const EmbeddedFile> files);

}  // namespace lk
