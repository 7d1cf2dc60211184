// What ties the bundle's manifest to the version answer: its SHA-256, the maker's signature
// over it, or both; and whether this build lets them anchor fetching only what changed.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>

#include "core/platform/sha256.hpp"

namespace korvalis::install {

struct BundleAnnouncement;
struct BundleTrust;
struct BundleCheckError;
class MakerSignature;

// The answer's "manifest": {"sha256": "<hex>", "signature": "<.minisig text>"}; either may be
// missing, not both.
struct ManifestAnchor {
  std::optional<platform::Sha256Digest> sha256;
  std::optional<std::string> signature;
};

// Nothing when the member is absent or not of that form: the full download then serves, with
// its own checks.
std::optional<ManifestAnchor> read_manifest_anchor(const nlohmann::json& answer);

// What the manifest's data are checked against on this build.
class ManifestTrust {
 public:
  // Nothing when the answer gives no anchor this build can use (no manifest, no size, only a
  // signature without keys, only a hash where a signature is required); an error (not signed)
  // for a signature that cannot be the maker's.
  static std::expected<std::optional<ManifestTrust>, BundleCheckError> of(
      const BundleAnnouncement& announcement, const BundleTrust& trust);
  ~ManifestTrust();
  ManifestTrust(ManifestTrust&&) noexcept;
  ManifestTrust& operator=(ManifestTrust&&) noexcept;

  // Damaged for another SHA-256, NotSigned for a signature that does not cover the data.
  std::expected<void, BundleCheckError> check(std::span<const char> manifest) const;

 private:
  ManifestTrust(std::optional<platform::Sha256Digest> sha256,
                std::optional<MakerSignature> signature);
  std::optional<platform::Sha256Digest> sha256_;
  std::unique_ptr<MakerSignature> signature_;
};

}  // namespace korvalis::install
