// A ZIP archive with the manifest appended as its last entry: every other entry's local record
// (header, data, data descriptor) kept byte for byte, the directory and end records written anew.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/unpack/zip_directory.hpp"

namespace korvalis::bundle_maker {

// The new bundle as pieces: ranges of the input in their order, then the bytes made here.
struct BundleImage {
  std::vector<std::span<const char>> kept;
  std::string appended;  // the manifest's local record, the central directory, the end records
  std::uint64_t dropped_prefix = 0;  // bytes in front of the first entry, left out

  std::uint64_t size() const;
};

// `records` as read_zip_directory gave them for `archive`; an earlier manifest among them is
// dropped. Entries keep their directory order; a new offset that needs Zip64 gets it, and the
// end records are Zip64 ones when any value needs them or the input's were.
std::expected<BundleImage, std::string> bundle_with_manifest(
    std::span<const char> archive, const std::vector<install::ZipEntryRecord>& records,
    std::string_view manifest);

// A central record (its raw bytes) pointing at `offset`, everything else as it was: the offset
// goes where the record states it, into a Zip64 extra field once it needs 64 bits.
std::expected<std::string, std::string> moved_central_record(std::string_view record,
                                                             std::uint64_t offset);

}  // namespace korvalis::bundle_maker
