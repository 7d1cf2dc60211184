// The bundle's manifest: the version it was made for and each written entry's size and SHA-256.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/platform/sha256.hpp"

namespace korvalis::install {

// A stored entry at the bundle's root; the unpacking passes over it like any other entry.
inline constexpr std::string_view kManifestEntryName = "korvalis-manifest.json";

struct ManifestEntry {
  std::uint64_t size = 0;  // uncompressed
  platform::Sha256Digest sha256{};
};

struct BundleManifest {
  std::string version;
  // By the entry's name as the ZIP reader decodes it.
  std::unordered_map<std::string, ManifestEntry> entries;
};

// {"version": "...", "entries": [{"name": "...", "size": N, "sha256": "<64 hex>"}, ...]};
// nothing for any other form, or when a name is listed twice.
std::optional<BundleManifest> parse_manifest(std::string_view text);

}  // namespace korvalis::install
