// Reads minisign texts by their fixed layout; anything else is refused, never guessed at.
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

template <std::size_t Size>
std::array<std::uint8_t, Size> take_bytes(const std::uint8_t*& from) {
  std::array<std::uint8_t, Size> bytes;
  std::memcpy(bytes.data(), from, Size);
  from += Size;
  return bytes;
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
  const std::vector<std::string_view> lines = lines_of(text);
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

}  // namespace korvalis::install
