// Size, SHA-256 (the system's) and minisign's prehashed Ed25519 signature (libsodium); the
// hashing runs beside the download.
#include "core/install/download/bundle_check.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "core/install/download/minisign.hpp"
#include "core/install/download/stream_digests.hpp"
#include "core/install/install_texts.hpp"

namespace korvalis::install {
namespace {

// The only algorithm taken: the signature covers BLAKE2b-512 of the bundle, so it streams.
constexpr std::array<std::uint8_t, 2> kPrehashed = {'E', 'D'};
constexpr std::string_view kVersionField = "version:";

BundleCheckError damaged() {
  return {BundleCheckFailure::Damaged, std::string(texts::kBundleDamaged)};
}

BundleCheckError not_signed() {
  return {BundleCheckFailure::NotSigned, std::string(texts::kBundleNotSigned)};
}

int hex_value(char digit) {
  return digit <= '9' ? digit - '0' : digit - 'a' + 10;
}

// `hex` is already 64 lower-case hex digits.
Sha256Digest sha256_from_hex(const std::string& hex) {
  Sha256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i)
    digest[i] = static_cast<std::uint8_t>(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
  return digest;
}

// The built-in key the signature names, if any.
std::optional<MinisignPublicKey> key_named(const MinisignKeyId& key_id, const BundleTrust& trust) {
  for (const std::string& text : trust.public_keys) {
    const auto key = parse_minisign_public_key(text);
    if (key && key->key_id == key_id)
      return key;
  }
  return std::nullopt;
}

bool global_signature_holds(const MinisignSignature& signature, const MinisignPublicKey& key) {
  std::string signed_text(signature.signature.begin(), signature.signature.end());
  signed_text += signature.trusted_comment;
  return crypto_sign_verify_detached(signature.global_signature.data(),
                                     reinterpret_cast<const unsigned char*>(signed_text.data()),
                                     signed_text.size(), key.key.data()) == 0;
}

// A signature can only be the maker's for this version when everything but the bundle's own
// bytes already holds: its form, algorithm, key, global signature and trusted comment.
struct Signer {
  MinisignSignature signature;
  MinisignPublicKey key;
};

std::expected<Signer, BundleCheckError> signer_of(const std::string& text,
                                                  const std::optional<std::string>& version,
                                                  const BundleTrust& trust) {
  const auto signature = parse_minisign_signature(text);
  if (!signature || signature->algorithm != kPrehashed)
    return std::unexpected(not_signed());
  const auto key = key_named(signature->key_id, trust);
  if (!key || !global_signature_holds(*signature, *key))
    return std::unexpected(not_signed());
  // Bound to the announced version, so an older signed bundle cannot stand in for this one.
  if (!version || signature->trusted_comment != std::string(kVersionField) + *version)
    return std::unexpected(not_signed());
  return Signer{*signature, *key};
}

}  // namespace

struct BundleCheck::State {
  std::optional<BundleCheckError> refusal;
  std::optional<std::uint64_t> size;
  std::optional<Sha256Digest> sha256;
  std::optional<Signer> signer;
  // Only what will be compared is hashed: an unchecked download costs nothing. Missing only
  // when it could not start, which is a refusal.
  std::optional<StreamDigests> digests;
};

BundleCheck::BundleCheck(const BundleAnnouncement& announcement, const BundleTrust& trust)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.size = announcement.size;
  if (announcement.sha256_hex)
    state.sha256 = sha256_from_hex(*announcement.sha256_hex);
  // libsodium must not be used when it cannot start; only a download that needs it fails then.
  const bool needs_sodium = announcement.signature || trust.require_signature;
  if (needs_sodium && sodium_init() < 0) {
    state.refusal = damaged();
  } else if (announcement.malformed) {
    state.refusal = *announcement.malformed == "signature" ? not_signed() : damaged();
  } else if (announcement.signature) {
    auto signer = signer_of(*announcement.signature, announcement.version, trust);
    if (signer)
      state.signer = std::move(*signer);
    else
      state.refusal = signer.error();
  } else if (trust.require_signature) {
    state.refusal = not_signed();
  }
  auto digests = StreamDigests::start(state.sha256.has_value() && !state.refusal,
                                      state.signer.has_value() && !state.refusal);
  if (digests)
    state.digests.emplace(std::move(*digests));
  else
    state.refusal = damaged();  // the system's SHA-256 is not to be had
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
    return std::unexpected(damaged());
  if (state.size && digests->length != *state.size)
    return std::unexpected(damaged());
  if (state.sha256 && digests->sha256 != *state.sha256)
    return std::unexpected(damaged());
  if (state.signer && crypto_sign_verify_detached(
                          state.signer->signature.signature.data(), digests->blake2b512.data(),
                          digests->blake2b512.size(), state.signer->key.key.data()) != 0)
    return std::unexpected(not_signed());
  return {};
}

struct MakerSignature::State {
  Signer signer;
};

MakerSignature::MakerSignature(std::unique_ptr<State> state) : state_(std::move(state)) {}
MakerSignature::~MakerSignature() = default;
MakerSignature::MakerSignature(MakerSignature&&) noexcept = default;
MakerSignature& MakerSignature::operator=(MakerSignature&&) noexcept = default;

std::expected<MakerSignature, BundleCheckError> MakerSignature::read(
    const std::string& text, const std::optional<std::string>& version, const BundleTrust& trust) {
  if (sodium_init() < 0)
    return std::unexpected(damaged());
  auto signer = signer_of(text, version, trust);
  if (!signer)
    return std::unexpected(signer.error());
  return MakerSignature(std::make_unique<State>(State{std::move(*signer)}));
}

bool MakerSignature::covers(std::span<const char> data) const {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  const Signer& signer = state_->signer;
  return crypto_sign_verify_detached(signer.signature.signature.data(), digest.data(),
                                     digest.size(), signer.key.key.data()) == 0;
}

}  // namespace korvalis::install
