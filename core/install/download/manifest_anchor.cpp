// The manifest's anchor in the version answer, checked by the bundle's own signature rules.
#include "core/install/download/manifest_anchor.hpp"

#include <nlohmann/json.hpp>

#include "core/install/download/bundle_announcement.hpp"
#include "core/install/download/bundle_check.hpp"
#include "core/install/install_texts.hpp"
#include "core/install/sha256_hex.hpp"

namespace korvalis::install {
namespace {

// Reads the manifest's anchor from the version answer and checks the manifest's bytes against it.
// read_manifest_anchor yields a hash, a signature text or both; ManifestTrust::of keeps what this
// build can use, and check later applies it. Nothing from `of` means there is no usable anchor,
// while an error means a usable signature was refused. When hashing itself fails there is no
// digest, which check treats like a wrong one.
std::optional<platform::Sha256Digest> sha256_of(std::span<const char> data) {
  auto hash = platform::Sha256::start();
  if (!hash || !hash->update({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}))
    return std::nullopt;
  const auto digest = hash->digest();
  return digest ? std::optional(*digest) : std::nullopt;
}

}  // namespace

std::optional<ManifestAnchor> read_manifest_anchor(const nlohmann::json& answer) {
  // find gives end() also when `answer` is no JSON object.
  const auto member = answer.find("manifest");
  if (member == answer.end() || !member->is_object())
    return std::nullopt;
  ManifestAnchor anchor;
  // A member that is present but malformed voids the whole anchor, even if the other one is good;
  // only an absent member is skipped.
  if (const auto sha256 = member->find("sha256"); sha256 != member->end()) {
    if (!sha256->is_string())
      return std::nullopt;
    anchor.sha256 = parse_sha256_hex(sha256->get<std::string>());
    if (!anchor.sha256)
      return std::nullopt;
  }
  if (const auto signature = member->find("signature"); signature != member->end()) {
    if (!signature->is_string())
      return std::nullopt;
    anchor.signature = signature->get<std::string>();
  }
  if (!anchor.sha256 && !anchor.signature)
    return std::nullopt;
  return anchor;
}

ManifestTrust::ManifestTrust(std::optional<platform::Sha256Digest> sha256,
                             std::optional<MakerSignature> signature)
    : sha256_(sha256),
      signature_(signature ? std::make_unique<MakerSignature>(std::move(*signature)) : nullptr) {}
// These are defined here because the header only declares MakerSignature, and unique_ptr needs the
// complete type to destroy it.
ManifestTrust::~ManifestTrust() = default;
ManifestTrust::ManifestTrust(ManifestTrust&&) noexcept = default;
ManifestTrust& ManifestTrust::operator=(ManifestTrust&&) noexcept = default;

std::expected<std::optional<ManifestTrust>, BundleCheckError> ManifestTrust::of(
    const BundleAnnouncement& announcement, const BundleTrust& trust) {
  if (!announcement.manifest || !announcement.size || announcement.damaged ||
      announcement.signature_malformed)
    return std::nullopt;
  const ManifestAnchor& anchor = *announcement.manifest;
  // A build without keys cannot check a signature: it is as if there were none.
  const bool signature_usable = anchor.signature && !trust.public_keys.empty();
  if (trust.require_signature && !signature_usable)
    return std::nullopt;  // the full download asks for the bundle's own signature
  // Reached without a usable signature only when none is required; the hash alone is then enough.
  if (!signature_usable && !anchor.sha256)
    return std::nullopt;
  std::optional<MakerSignature> signature;
  if (signature_usable) {
    auto read = MakerSignature::read(*anchor.signature, announcement.version, trust);
    // A refused signature is an error even when a hash is there: the hash does not stand in for
    // it.
    if (!read)
      return std::unexpected(read.error());
    signature.emplace(std::move(*read));
  }
  return ManifestTrust(anchor.sha256, std::move(signature));
}

// Whatever was kept must hold, and `of` keeps at least one of the two.
std::expected<void, BundleCheckError> ManifestTrust::check(std::span<const char> manifest) const {
  // The hash goes first, so altered data are reported as Damaged even if the signature would fail
  // as well. With a hash kept, NotSigned therefore means that the hash matched.
  if (sha256_) {
    const auto digest = sha256_of(manifest);
    if (!digest || *digest != *sha256_)
      return std::unexpected(
          BundleCheckError{BundleCheckFailure::Damaged, std::string(texts::kBundleDamaged)});
  }
  if (signature_ && !signature_->covers(manifest))
    return std::unexpected(
        BundleCheckError{BundleCheckFailure::NotSigned, std::string(texts::kBundleNotSigned)});
  return {};
}

}  // namespace korvalis::install
