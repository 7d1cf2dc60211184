// The application context: identity, the window "main", the page's permissions and its files.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/app_identifier.hpp"

namespace korvalis {

struct AppIdentity {
  std::string_view product_name;
  std::string_view identifier;
  std::string_view version;
};

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view start_page;
  int width;   // logical pixels
  int height;  // logical pixels
  bool resizable;
  bool decorations;
  bool shadow;
  bool transparent;
  bool centered;
  bool visible;
  bool focused;
};

// One page file as stored in the executable.
struct PageAsset {
  std::string_view path;                      // "/index.html"
  std::string_view mime_type;                 // from the extension
  std::span<const unsigned char> zstd_frame;  // one frame with its content size and checksum
  std::size_t size;                           // decompressed size
};

// What the page may ask of the shell besides the commands: the folder dialog and event
// listening. Window calls (move, resize, minimise, close) are deliberately absent.
struct PagePermissions {
  bool commands;
  bool events;
  bool folder_dialog;
};

struct AppContext {
  AppIdentity identity;
  WindowConfig window;
  PagePermissions permissions;
  std::span<const PageAsset> assets;
};

// Builds the context from the data compiled into the program; fails when that data is unusable.
std::expected<AppContext, std::string> build_app_context();

// The asset at `path` ("/index.html"), or nullptr.
const PageAsset* find_asset(std::span<const PageAsset> assets, std::string_view path);

// Decompresses one asset; a damaged one is an error.
std::expected<std::string, std::string> decompress_asset(const PageAsset& asset);

}  // namespace korvalis
