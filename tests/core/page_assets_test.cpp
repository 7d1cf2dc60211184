// The embedded page's files: each comes back byte for byte, and a damaged one is an error, never a
// crash or a wrong page.
#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cmake/build_paths.hpp"
#include "core/app_context.hpp"
#include "core/page_assets.hpp"

namespace korvalis {
namespace {

// A frame as the build makes it: content size and checksum in it.
std::string frame_of(std::string_view text, bool with_content_size = true) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, with_content_size ? 1 : 0);
  std::string frame(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(context, frame.data(), frame.size(), text.data(), text.size());
  ZSTD_freeCCtx(context);
  EXPECT_FALSE(ZSTD_isError(size));
  frame.resize(size);
  return frame;
}

PageAsset asset_of(const std::string& frame, std::size_t size) {
  return {"/assets/page.js", "text/javascript",
          std::span(reinterpret_cast<const unsigned char*>(frame.data()), frame.size()), size};
}

std::string read_file(const std::string& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

TEST(PageAssets, EveryEmbeddedFileDecodesToTheFileItWasMadeFrom) {
  for (const PageAsset& asset : embedded_page_assets()) {
    const auto data = decompress_asset(asset);
    ASSERT_TRUE(data) << data.error();
    // index.html is compressed after its settings tokens were filled in.
    const std::string source =
        asset.path == "/index.html"
            ? read_file(std::string(build_paths::kPageWorkFolder) + "/index_html.src")
            : read_file(build_paths::kUiFolder + std::string(asset.path));
    EXPECT_FALSE(source.empty()) << asset.path;
    EXPECT_TRUE(*data == source) << asset.path;
  }
}

TEST(PageAssets, ADamagedFileIsAnError) {
  const std::string text =
      "export function show(view) { view.hidden = false; }\n"
      "export function hide(view) { view.hidden = true; }\n";
  const std::string frame = frame_of(text);
  const auto intact = decompress_asset(asset_of(frame, text.size()));
  ASSERT_TRUE(intact) << intact.error();
  EXPECT_EQ(*intact, text);

  // Any one changed bit, in the header, the data or the checksum: an error, or the same text where
  // the format ignores the bit.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    for (const unsigned char bit : {0x01, 0x10, 0x80}) {
      std::string damaged = frame;
      damaged[i] = static_cast<char>(damaged[i] ^ bit);
      const auto result = decompress_asset(asset_of(damaged, text.size()));
      EXPECT_TRUE(!result || *result == text) << "byte " << i << " bit " << int{bit};
    }
  }

  const struct {
    const char* name;
    std::string frame;
    std::size_t size;
  } cases[] = {
      {"truncated", frame.substr(0, frame.size() - 1), text.size()},
      {"only the header", frame.substr(0, 6), text.size()},
      {"empty", "", text.size()},
      {"not a frame", text, text.size()},
      {"bytes after the frame", frame + "x", text.size()},
      {"a second frame after it", frame + frame_of("more"), text.size()},
      {"the table's size is larger", frame, text.size() + 1},
      {"the table's size is smaller", frame, text.size() - 1},
      {"no content size in the frame", frame_of(text, false), text.size()},
  };
  for (const auto& c : cases) {
    const auto result = decompress_asset(asset_of(c.frame, c.size));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "damaged page file /assets/page.js") << c.name;
  }
}

}  // namespace
}  // namespace korvalis
