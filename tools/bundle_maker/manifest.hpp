// The bundle's manifest: every entry the installation writes, with its decoded size and SHA-256.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/unpack/manifest.hpp"
#include "core/install/unpack/zip_directory.hpp"

namespace korvalis::bundle_maker {

// The installer's own name for it: a stored entry at the root that the installation passes over.
using install::kManifestEntryName;

struct ManifestEntry {
  std::string name;  // as the installer decodes it
  std::uint64_t size = 0;
  std::string sha256;
};

// Whether `entry` is a manifest that an earlier run appended; a new one replaces it.
bool is_manifest_record(const install::ZipEntryRecord& entry);

// Decodes every entry but a manifest through the installer's own decoders, checking each size
// and CRC-32, and lists those the installation writes, in directory order. Refuses an archive
// the installer would refuse or could not be described by a manifest: a damaged or unreadable
// entry, no launcher, a launcher that is no executable, two written entries of one name.
std::expected<std::vector<ManifestEntry>, std::string> list_written_entries(
    std::span<const char> archive, const std::vector<install::ZipEntryRecord>& records);

// The manifest's UTF-8 JSON text: {"version": ..., "entries": [{"name", "size", "sha256"}, ...]}.
std::string manifest_text(std::string_view version, const std::vector<ManifestEntry>& entries);

// The data of the bundle's manifest entry (the last one, stored), or nothing when it has none.
std::optional<std::span<const char>> find_manifest(std::span<const char> bundle);

}  // namespace korvalis::bundle_maker
