// Size, SHA-256 and minisign's prehashed Ed25519 signature, streamed with libsodium.
#include "core/install/download/bundle_check.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "core/install/download/minisign.hpp"
#include "core/install/install_texts.hpp"

namespace korvalis::install {
namespace {

using Sha256 = std::array<std::uint8_t, crypto_hash_sha256_BYTES>;
using Blake2b512 = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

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
Sha256 sha256_from_hex(const std::string& hex) {
  Sha256 digest{};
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
  std::optional<Sha256> sha256;
  std::optional<Signer> signer;
  std::uint64_t received = 0;
  crypto_hash_sha256_state sha256_state{};
  crypto_generichash_state blake2b_state{};

  void start_hashes() {
    received = 0;
    crypto_hash_sha256_init(&sha256_state);
    crypto_generichash_init(&blake2b_state, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
};

BundleCheck::BundleCheck(const BundleAnnouncement& announcement, const BundleTrust& trust)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.size = announcement.size;
  if (announcement.sha256_hex)
    state.sha256 = sha256_from_hex(*announcement.sha256_hex);
  if (sodium_init() < 0) {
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
  state.start_hashes();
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
  state_->start_hashes();
}

void BundleCheck::append(std::span<const char> bytes) {
  State& state = *state_;
  state.received += bytes.size();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Only what will be compared is hashed: an unchecked download costs nothing.
  if (state.sha256)
    crypto_hash_sha256_update(&state.sha256_state, data, bytes.size());
  if (state.signer)
    crypto_generichash_update(&state.blake2b_state, data, bytes.size());
}

std::expected<void, BundleCheckError> BundleCheck::finish() const {
  const State& state = *state_;
  if (state.refusal)
    return std::unexpected(*state.refusal);
  if (state.size && state.received != *state.size)
    return std::unexpected(damaged());
  if (state.sha256) {
    Sha256 digest{};
    auto sha256_state = state.sha256_state;
    crypto_hash_sha256_final(&sha256_state, digest.data());
    if (digest != *state.sha256)
      return std::unexpected(damaged());
  }
  if (state.signer) {
    Blake2b512 digest{};
    auto blake2b_state = state.blake2b_state;
    crypto_generichash_final(&blake2b_state, digest.data(), digest.size());
    if (crypto_sign_verify_detached(state.signer->signature.signature.data(), digest.data(),
                                    digest.size(), state.signer->key.key.data()) != 0)
      return std::unexpected(not_signed());
  }
  return {};
}

}  // namespace korvalis::install
