// Reads minisign texts by their fixed layout, anything else refused, never guessed at; and checks
// a signature with libsodium as `minisign -V` does, bound to a version.
#include "core/install/download/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvalis::install {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign's own limits keep comments well below this; longer text is not a signature.
constexpr std::size_t kMaxSignatureText = 4096;
constexpr std::string_view kPublicKeyAlgorithm = "Ed";
// The only algorithm taken: the signature covers BLAKE2b-512 of the file, so it streams.
constexpr std::array<std::uint8_t, 2> kPrehashed = {'E', 'D'};
constexpr std::string_view kVersionKey = "version:";

// Standard base64 with padding that decodes to exactly `Size` bytes.
template <std::size_t Size>
std::optional<std::array<std::uint8_t, Size>> decode_base64(std::string_view text) {
  std::array<std::uint8_t, Size> bytes{};
  std::size_t length = 0;
  const char* end = nullptr;
  if (text.empty() ||
      text.size() != sodium_base64_ENCODED_LEN(Size, sodium_base64_VARIANT_ORIGINAL) - 1)
    return std::nullopt;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != Size || end != text.data() + text.size())
    return std::nullopt;
  return bytes;
}

// Splits the text into lines at LF, dropping a CR before it; a last line break is allowed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Editors and copies through the clipboard leave blank lines at the end; minisign takes them.
void drop_trailing_blank_lines(std::vector<std::string_view>& lines) {
  while (!lines.empty() && is_blank(lines.back()))
    lines.pop_back();
}

template <std::size_t Size>
std::array<std::uint8_t, Size> take_bytes(const std::uint8_t*& from) {
  std::array<std::uint8_t, Size> bytes;
  std::memcpy(bytes.data(), from, Size);
  from += Size;
  return bytes;
}

// The key among `public_keys` that the signature names, if any.
std::optional<MinisignPublicKey> key_named(const MinisignKeyId& key_id,
                                           std::span<const std::string> public_keys) {
  for (const std::string& text : public_keys) {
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

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_line) {
  const auto bytes = decode_base64<2 + 8 + 32>(base64_line);
  if (!bytes || !std::equal(kPublicKeyAlgorithm.begin(), kPublicKeyAlgorithm.end(), bytes->begin()))
    return std::nullopt;
  const std::uint8_t* cursor = bytes->data() + 2;
  MinisignPublicKey key;
  key.key_id = take_bytes<8>(cursor);
  key.key = take_bytes<32>(cursor);
  return key;
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view text) {
  if (text.size() > kMaxSignatureText || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string_view> lines = lines_of(text);
  drop_trailing_blank_lines(lines);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    return std::nullopt;
  const auto signature = decode_base64<2 + 8 + 64>(lines[1]);
  const auto global_signature = decode_base64<64>(lines[3]);
  if (!signature || !global_signature)
    return std::nullopt;
  const std::uint8_t* cursor = signature->data();
  MinisignSignature parsed;
  parsed.algorithm = take_bytes<2>(cursor);
  parsed.key_id = take_bytes<8>(cursor);
  parsed.signature = take_bytes<64>(cursor);
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  parsed.global_signature = *global_signature;
  return parsed;
}

bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
  std::size_t version_tokens = 0;
  bool names_it = false;
  while (!trusted_comment.empty()) {
    const std::size_t end = trusted_comment.find_first_of(" \t");
    const std::string_view token = trusted_comment.substr(0, end);
    if (token.starts_with(kVersionKey)) {
      ++version_tokens;
      names_it = token.substr(kVersionKey.size()) == version;
    }
    if (end == std::string_view::npos)
      break;
    trusted_comment.remove_prefix(end + 1);
  }
  // Two versions in one comment could each be read as the one meant: neither is taken.
  return version_tokens == 1 && names_it;
}

std::optional<MinisignSigner> minisign_signer(std::string_view signature_text,
                                              std::span<const std::string> public_keys,
                                              std::string_view version) {
  if (sodium_init() < 0)
    return std::nullopt;
  const auto signature = parse_minisign_signature(signature_text);
  if (!signature || signature->algorithm != kPrehashed)
    return std::nullopt;
  const auto key = key_named(signature->key_id, public_keys);
  if (!key || !global_signature_holds(*signature, *key))
    return std::nullopt;
  // Bound to the version, so that an older signed file cannot stand in for this one.
  if (!trusted_comment_names_version(signature->trusted_comment, version))
    return std::nullopt;
  return MinisignSigner{*signature, *key};
}

bool minisign_covers(const MinisignSigner& signer, const MinisignDigest& digest) {
  return crypto_sign_verify_detached(signer.signature.signature.data(), digest.data(),
                                     digest.size(), signer.key.key.data()) == 0;
}

bool minisign_verifies(std::span<const char> file, std::string_view signature_text,
                       std::span<const std::string> public_keys, std::string_view version) {
  const auto signer = minisign_signer(signature_text, public_keys, version);
  if (!signer)
    return false;
  return minisign_covers(*signer, minisign_digest(file));
}

MinisignDigest minisign_digest(std::span<const char> file) {
  MinisignDigest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(file.data()), file.size(), nullptr, 0);
  return digest;
}

}  // namespace korvalis::install
