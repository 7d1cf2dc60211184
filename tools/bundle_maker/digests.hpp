// SHA-256 digests as the manifest and the version answer write them: 64 lower-case hex digits.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/platform/sha256.hpp"

namespace korvalis::bundle_maker {

std::string hex_digest(const platform::Sha256Digest& digest);

// The digest of `bytes`; an error when the system's library gives no hash.
std::expected<std::string, std::string> sha256_hex(std::span<const char> bytes);

}  // namespace korvalis::bundle_maker
