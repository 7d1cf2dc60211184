// minisign's public key and signature texts, read strictly into their fields, and the check of a
// signature by the maker's keys, bound to one version, over a file or its BLAKE2b-512 digest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvalis::install {

using MinisignKeyId = std::array<std::uint8_t, 8>;
// What a prehashed ("ED") signature covers: the BLAKE2b-512 of the file.
using MinisignDigest = std::array<std::uint8_t, 64>;

struct MinisignPublicKey {
  MinisignKeyId key_id;
  std::array<std::uint8_t, 32> key;  // Ed25519
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm;  // "ED": over the BLAKE2b-512 of the file; "Ed": legacy
  MinisignKeyId key_id;
  std::array<std::uint8_t, 64> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature;  // over signature || trusted comment
};

// The base64 line of a .pub file (the line after its untrusted comment).
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_line);

// A .minisig file: "untrusted comment: ...", the base64 signature, "trusted comment: ...", the
// base64 global signature, each on its own line; a last line break is optional, only blank
// lines may follow, and CRLF line ends are taken as LF.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text);

// Whether the trusted comment, read as tokens separated by blanks or tabs, holds exactly one
// "version:" token and that token names `version`. Other tokens (minisign's "timestamp:",
// "file:", "hashed") are allowed.
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

// A signature that holds in everything but the signed file's own bytes.
struct MinisignSigner {
  MinisignSignature signature;
  MinisignPublicKey key;
};

// Checks all that can be checked before the file is there: the text's form, the prehashed
// algorithm, a key among `public_keys` (the base64 lines of .pub files; unreadable ones are
// passed over) with that key's global signature, and the trusted comment's version.
std::optional<MinisignSigner> minisign_signer(std::string_view signature_text,
                                              std::span<const std::string> public_keys,
                                              std::string_view version);

// Whether the signer's signature covers the file whose BLAKE2b-512 is `digest`.
bool minisign_covers(const MinisignSigner& signer, const MinisignDigest& digest);

// What a prehashed signature of the file held in memory covers: its BLAKE2b-512.
MinisignDigest minisign_digest(std::span<const char> file);

// The whole check for a file held in memory.
bool minisign_verifies(std::span<const char> file, std::string_view signature_text,
                       std::span<const std::string> public_keys, std::string_view version);

}  // namespace korvalis::install
