// The constant application context and access to the embedded page files.
#include "core/app_context.hpp"

#include <zstd.h>

#include <algorithm>

#include "core/page_assets.hpp"

namespace korvalis {

// The start page is looked up first, so a context is returned only when /index.html is in the
// table. The context keeps views and copies no page data: its assets are the very span looked up
// here.
std::expected<AppContext, std::string> build_app_context() {
  const std::span<const PageAsset> assets = embedded_page_assets();
  if (find_asset(assets, "/index.html") == nullptr) {
    return std::unexpected(std::string("the embedded page has no /index.html"));
  }
  return AppContext{
      .identity = {.product_name = "korvalis_installer",
                   .identifier = kAppIdentifier,
                   .version = "0.11.0"},
      .window = {.label = "main",
                 .title = "KORVALIS Installer",
                 .start_page = "index.html",
                 .width = 854,
                 .height = 440,
                 .resizable = false,
                 .decorations = false,
                 .shadow = false,
                 .transparent = true,
                 .centered = true,
                 .visible = true,
                 .focused = true},
      .permissions = {.commands = true, .events = true, .folder_dialog = true},
      .assets = assets,
  };
}

// The comparison is exact, so "index.html" without the slash finds nothing. The result points into
// the array behind the span and is valid only as long as that array; of two equal paths the first
// wins.
const PageAsset* find_asset(std::span<const PageAsset> assets, std::string_view path) {
  const auto it = std::find_if(assets.begin(), assets.end(),
                               [path](const PageAsset& asset) { return asset.path == path; });
  return it == assets.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> decompress_asset(const PageAsset& asset) {
  const auto damaged = [&asset] {
    return std::unexpected("damaged page file " + std::string(asset.path));
  };
  // The frame states its content size; it must be the size the table promises.
  const unsigned long long content_size =
      ZSTD_getFrameContentSize(asset.zstd_frame.data(), asset.zstd_frame.size());
  // zstd reports an unknown size or an unreadable header as values near the top of the 64-bit
  // range, so both also fail this comparison, before any memory is reserved.
  if (content_size != asset.size) {
    return damaged();
  }
  std::string data(asset.size, '\0');
  const std::size_t decoded_size =
      ZSTD_decompress(data.data(), data.size(), asset.zstd_frame.data(), asset.zstd_frame.size());
  // The result is either a byte count or an error code in the same type, so it has to go through
  // ZSTD_isError. A checksum mismatch arrives here as such an error.
  if (ZSTD_isError(decoded_size) != 0 || decoded_size != asset.size) {
    return damaged();
  }
  return data;
}

}  // namespace korvalis
