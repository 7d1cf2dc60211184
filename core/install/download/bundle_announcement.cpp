// Reads the version answer's members; the checks' members, and an answer that breaks off or
// goes on past its object, fail closed.
#include "core/install/download/bundle_announcement.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace korvalis::install {
namespace {

constexpr std::size_t kSha256HexLength = 64;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// Fills `target` from the member `name` when present; returns false for a value `read` refuses.
template <typename Read, typename Target>
bool read_member(const nlohmann::json& answer, const char* name, Read read, Target& target) {
  // A null stands for a member left out, as serialisers of optional fields write it.
  const auto member = answer.find(name);
  if (member == answer.end() || member->is_null())
    return true;
  target = read(*member);
  return target.has_value();
}

// After an optional UTF-8 byte order mark and blanks, as a JSON object: what is then not exactly
// one is a broken answer, where a page or an empty body is simply none.
bool begins_as_json_object(std::string_view body) {
  if (body.starts_with(kByteOrderMark))
    body.remove_prefix(kByteOrderMark.size());
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '{';
}

}  // namespace

BundleAnnouncement bundle_announcement(std::string_view body) {
  BundleAnnouncement announcement;
  // The whole body, strictly: text after the object, a second object, a cut or invalid UTF-8
  // fail the parse. The parser takes a leading byte order mark itself.
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    announcement.damaged = begins_as_json_object(body);
    return announcement;
  }
  const auto version = answer.find("version");
  if (version != answer.end() && version->is_string())
    announcement.version = version->get<std::string>();
  const bool size_read = read_member(answer, "size", size_of, announcement.size);
  const bool sha256_read = read_member(answer, "sha256", sha256_of, announcement.sha256_hex);
  announcement.damaged = !size_read || !sha256_read;
  announcement.signature_malformed =
      !read_member(answer, "signature", signature_of, announcement.signature);
  announcement.manifest = read_manifest_anchor(answer);
  return announcement;
}

}  // namespace korvalis::install
