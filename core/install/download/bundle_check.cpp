// Size, SHA-256 (the system's) and minisign's prehashed Ed25519 signature (libsodium); the
// hashing runs beside the download.
#include "core/install/download/bundle_check.hpp"

#include "core/install/download/minisign.hpp"
#include "core/install/download/stream_digests.hpp"
#include "core/install/install_texts.hpp"
#include "core/install/sha256_hex.hpp"

namespace korvalis::install {
namespace {

BundleCheckError error(BundleCheckFailure kind) {
  switch (kind) {
    case BundleCheckFailure::AnswerDamaged:
      return {kind, std::string(texts::kVersionAnswerDamaged)};
    case BundleCheckFailure::Damaged:
      return {kind, std::string(texts::kBundleDamaged)};
    default:
      return {kind, std::string(texts::kBundleNotSigned)};
  }
}

// With no key there is nothing to check a signature against; unless one is required, the
// bundle is then taken as if unsigned, so that a maker may start signing without breaking it.
bool checks_signatures(const BundleTrust& trust) {
  return !trust.public_keys.empty() || trust.require_signature;
}

// What refuses the bundle before it is asked for; sets `signer` for a signature that can be
// the maker's for the announced version.
std::optional<BundleCheckFailure> refusal_before(const BundleAnnouncement& announcement,
                                                 const BundleTrust& trust,
                                                 std::optional<MinisignSigner>& signer) {
  if (announcement.damaged)
    return BundleCheckFailure::AnswerDamaged;
  if (!checks_signatures(trust))
    return std::nullopt;
  if (announcement.signature_malformed)
    return BundleCheckFailure::NotSigned;
  if (!announcement.signature) {
    if (trust.require_signature)
      return BundleCheckFailure::NotSigned;
    return std::nullopt;
  }
  if (announcement.version)
    signer = minisign_signer(*announcement.signature, trust.public_keys, *announcement.version);
  if (!signer)
    return BundleCheckFailure::NotSigned;
  return std::nullopt;
}

}  // namespace

bool worth_fresh_copy(BundleCheckFailure kind) {
  return kind == BundleCheckFailure::Damaged || kind == BundleCheckFailure::SignatureMismatch;
}

struct BundleCheck::State {
  std::optional<BundleCheckError> refusal;
  std::optional<std::uint64_t> size;
  std::optional<Sha256Digest> sha256;
  std::optional<MinisignSigner> signer;
  // Only what will be compared is hashed: an unchecked download costs nothing. Missing only
  // when it could not start, which is a refusal.
  std::optional<StreamDigests> digests;
};

BundleCheck::BundleCheck(const BundleAnnouncement& announcement, const BundleTrust& trust)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.size = announcement.size;
  if (announcement.sha256_hex)
    state.sha256 = parse_sha256_hex(*announcement.sha256_hex);
  if (const auto refused = refusal_before(announcement, trust, state.signer))
    state.refusal = error(*refused);
  auto digests = StreamDigests::start(state.sha256.has_value() && !state.refusal,
                                      state.signer.has_value() && !state.refusal);
  if (digests)
    state.digests.emplace(std::move(*digests));
  else
    state.refusal = error(BundleCheckFailure::Damaged);  // the hashing is not to be had
}

BundleCheck::~BundleCheck() = default;
BundleCheck::BundleCheck(BundleCheck&&) noexcept = default;
BundleCheck& BundleCheck::operator=(BundleCheck&&) noexcept = default;

std::expected<void, BundleCheckError> BundleCheck::before_download() const {
  if (state_->refusal)
    return std::unexpected(*state_->refusal);
  return {};
}

std::optional<std::uint64_t> BundleCheck::size_limit() const {
  return state_->size;
}

bool BundleCheck::verifies_content() const {
  return state_->sha256.has_value() || state_->signer.has_value();
}

void BundleCheck::restart() {
  if (state_->digests)
    state_->digests->restart();
}

void BundleCheck::append(std::span<const char> bytes) {
  if (state_->digests)
    state_->digests->append(bytes);
}

std::expected<void, BundleCheckError> BundleCheck::finish() const {
  const State& state = *state_;
  if (state.refusal)
    return std::unexpected(*state.refusal);
  const auto digests = state_->digests->current();
  if (!digests)  // the system's SHA-256 failed on the way: the bytes are unchecked
    return std::unexpected(error(BundleCheckFailure::Damaged));
  if (state.size && digests->length != *state.size)
    return std::unexpected(error(BundleCheckFailure::Damaged));
  if (state.sha256 && digests->sha256 != *state.sha256)
    return std::unexpected(error(BundleCheckFailure::Damaged));
  // A proxy that changes bytes makes a good signature fail as it makes a checksum fail.
  if (state.signer && !minisign_covers(*state.signer, digests->blake2b512))
    return std::unexpected(error(BundleCheckFailure::SignatureMismatch));
  return {};
}

struct MakerSignature::State {
  MinisignSigner signer;
};

MakerSignature::MakerSignature(std::unique_ptr<State> state) : state_(std::move(state)) {}
MakerSignature::~MakerSignature() = default;
MakerSignature::MakerSignature(MakerSignature&&) noexcept = default;
MakerSignature& MakerSignature::operator=(MakerSignature&&) noexcept = default;

std::expected<MakerSignature, BundleCheckError> MakerSignature::read(
    const std::string& text, const std::optional<std::string>& version, const BundleTrust& trust) {
  std::optional<MinisignSigner> signer;
  if (version)
    signer = minisign_signer(text, trust.public_keys, *version);
  if (!signer)
    return std::unexpected(error(BundleCheckFailure::NotSigned));
  return MakerSignature(std::make_unique<State>(State{std::move(*signer)}));
}

bool MakerSignature::covers(std::span<const char> data) const {
  return minisign_covers(state_->signer, minisign_digest(data));
}

}  // namespace korvalis::install
