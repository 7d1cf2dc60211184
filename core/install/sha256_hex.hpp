// SHA-256 digests written as 64 hexadecimal digits, as the version answer and the manifest give
// them.
#pragma once

#include <optional>
#include <string_view>

#include "core/platform/sha256.hpp"

namespace korvalis::install {

// Exactly 64 hex digits in either case; nothing else.
std::optional<platform::Sha256Digest> parse_sha256_hex(std::string_view text);

}  // namespace korvalis::install
