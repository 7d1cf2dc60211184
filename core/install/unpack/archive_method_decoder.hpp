// BZIP2, LZMA and PPMd entries, which libarchive decodes.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "core/install/unpack/decoded_output.hpp"
#include "core/install/unpack/zip_directory.hpp"

namespace korvalis::install {

// Hands libarchive a one-entry archive made of a fresh local header and the entry's data,
// read where the source holds them; `buffer` is the chunk the decoded bytes pass through.
std::expected<void, DecodeError> decode_through_libarchive(const ZipEntryRecord& entry,
                                                           EntryData& data,
                                                           std::vector<char>& buffer,
                                                           DecodedOutput& out);

}  // namespace korvalis::install
