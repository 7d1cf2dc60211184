// Deflate64 ("enhanced deflate"): Deflate with a 64 KiB window, longer matches and two more
// distance codes. No packaged library decodes it, so it is decoded here.
#pragma once

#include <expected>
#include <span>

#include "core/install/unpack/decoded_output.hpp"

namespace korvalis::install {

std::expected<void, DecodeError> inflate64(EntryData& data, DecodedOutput& out);

}  // namespace korvalis::install
