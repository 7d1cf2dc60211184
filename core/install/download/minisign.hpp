// minisign's public key and signature texts, read strictly into their fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvalis::install {

using MinisignKeyId = std::array<std::uint8_t, 8>;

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
// base64 global signature, each on its own line; a last line break is optional, nothing may
// follow, and CRLF line ends are taken as LF.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text);

}  // namespace korvalis::install
