// Reads the version answer's members; the checks' members fail closed when malformed.
#include "core/install/download/bundle_announcement.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace korvalis::install {
namespace {

constexpr std::size_t kSha256HexLength = 64;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char to_lower_hex(char c) {
  return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<std::uint64_t> size_of(const nlohmann::json& value) {
  // A bundle is never empty, and a float or negative number is no byte count.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0)
    return std::nullopt;
  return value.get<std::uint64_t>();
}

std::optional<std::string> sha256_of(const nlohmann::json& value) {
  if (!value.is_string())
    return std::nullopt;
  std::string digits = value.get<std::string>();
  if (digits.size() != kSha256HexLength || !std::all_of(digits.begin(), digits.end(), is_hex_digit))
    return std::nullopt;
  std::transform(digits.begin(), digits.end(), digits.begin(), to_lower_hex);
  return digits;
}

std::optional<std::string> signature_of(const nlohmann::json& value) {
  if (!value.is_string())
    return std::nullopt;
  return value.get<std::string>();
}

// Fills `target` from the member `name` when present; a value `read` refuses marks the answer.
template <typename Read, typename Target>
void read_member(const nlohmann::json& answer, const char* name, Read read, Target& target,
                 BundleAnnouncement& announcement) {
  // A null stands for a member left out, as serialisers of optional fields write it.
  const auto member = answer.find(name);
  if (member == answer.end() || member->is_null())
    return;
  target = read(*member);
  if (!target && !announcement.malformed)
    announcement.malformed = name;
}

}  // namespace

BundleAnnouncement bundle_announcement(std::string_view body) {
  BundleAnnouncement announcement;
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object())
    return announcement;
  const auto version = answer.find("version");
  if (version != answer.end() && version->is_string())
    announcement.version = version->get<std::string>();
  read_member(answer, "size", size_of, announcement.size, announcement);
  read_member(answer, "sha256", sha256_of, announcement.sha256_hex, announcement);
  read_member(answer, "signature", signature_of, announcement.signature, announcement);
  announcement.manifest = read_manifest_anchor(answer);
  return announcement;
}

}  // namespace korvalis::install
