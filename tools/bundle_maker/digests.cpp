// Hex digests through the platform's SHA-256, the one the installer checks with.
#include "tools/bundle_maker/digests.hpp"

#include "core/platform/error_text.hpp"

namespace korvalis::bundle_maker {

// Turns bytes into a SHA-256 digest and the digest into hex text. sha256_hex starts a hash, feeds
// it all the bytes at once, finishes it and passes the result to hex_digest; a failure at any step
// returns an error text instead.
std::string hex_digest(const platform::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // High half first: 0xAF gives 10, then 15, so "af".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::expected<std::string, std::string> sha256_hex(std::span<const char> bytes) {
  auto hash = platform::Sha256::start();
  if (!hash)
    return std::unexpected("SHA-256 unavailable: " + platform::error_text(hash.error()));
  // A view of the same memory as unsigned bytes; nothing is copied.
  const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (auto updated = hash->update(data); !updated)
    return std::unexpected("SHA-256 failed: " + platform::error_text(updated.error()));
  const auto digest = hash->digest();
  if (!digest)
    return std::unexpected("SHA-256 failed: " + platform::error_text(digest.error()));
  return hex_digest(*digest);
}

}  // namespace korvalis::bundle_maker
