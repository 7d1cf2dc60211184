// Which entries an installation from the bundle's ranges writes, and which of them the folder
// already holds: a target with the manifest's size and SHA-256 is kept as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/install/unpack/entry_target.hpp"
#include "core/install/unpack/manifest.hpp"
#include "core/install/unpack/zip_directory.hpp"

namespace korvalis::install {

// An entry the installation writes, listed in the manifest.
struct CoveredEntry {
  const ZipEntryRecord* record;
  std::size_t index;  // in the directory, for its temporary's name
  EntryTarget target;
  ManifestEntry expected;
  // Where its bytes end at the latest: the next entry's or the directory's offset, or what its
  // local header could hold.
  std::uint64_t extent_end = 0;
};

// Every entry that would be written, each listed with the directory's size, for the version
// the answer names; nothing when the manifest does not cover the bundle so (an entry missing
// or of another size, another version, two written entries of one name or one target, an
// entry the reader cannot decode): the full download serves then.
std::optional<std::vector<CoveredEntry>> covered_entries(const std::vector<ZipEntryRecord>& records,
                                                         const BundleManifest& manifest,
                                                         const std::optional<std::string>& version,
                                                         const platform::Path& install_folder,
                                                         std::uint64_t directory_start);

struct UpdatePlan {
  std::vector<CoveredEntry> fetch;  // in the bundle's order
  std::size_t kept = 0;
  bool launcher_found = false;  // fetched or kept
};

// Hashes the targets that exist with the right size; the others are fetched.
UpdatePlan plan_update(std::vector<CoveredEntry> covered);

// What the plan writes to the disk, for a check of the free space before it starts.
std::uint64_t bytes_to_write(const UpdatePlan& plan);

}  // namespace korvalis::install
