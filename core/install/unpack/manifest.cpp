// Reads the manifest strictly: a listing that cannot be trusted whole is no listing.
#include "core/install/unpack/manifest.hpp"

#include <nlohmann/json.hpp>

#include "core/install/sha256_hex.hpp"

namespace korvalis::install {
namespace {

std::optional<std::pair<std::string, ManifestEntry>> entry_of(const nlohmann::json& item) {
  if (!item.is_object())
    return std::nullopt;
  const auto name = item.find("name");
  const auto size = item.find("size");
  const auto sha256 = item.find("sha256");
  if (name == item.end() || !name->is_string() || size == item.end() ||
      !size->is_number_unsigned() || sha256 == item.end() || !sha256->is_string())
    return std::nullopt;
  const auto digest = parse_sha256_hex(sha256->get<std::string>());
  if (!digest)
    return std::nullopt;
  return std::pair{name->get<std::string>(), ManifestEntry{size->get<std::uint64_t>(), *digest}};
}

}  // namespace

std::optional<BundleManifest> parse_manifest(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return std::nullopt;
  const auto version = json.find("version");
  const auto entries = json.find("entries");
  if (version == json.end() || !version->is_string() || entries == json.end() ||
      !entries->is_array())
    return std::nullopt;
  BundleManifest manifest{version->get<std::string>(), {}};
  manifest.entries.reserve(entries->size());
  for (const nlohmann::json& item : *entries) {
    auto entry = entry_of(item);
    if (!entry || !manifest.entries.insert(std::move(*entry)).second)
      return std::nullopt;
  }
  return manifest;
}

}  // namespace korvalis::install
