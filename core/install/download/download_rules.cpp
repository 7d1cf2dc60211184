// Addresses, status texts, progress values and the ZIP test of the bundle download.
#include "core/install/download/download_rules.hpp"

#include <algorithm>
#include <chrono>

#include "core/install/install_texts.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::install {
namespace {

constexpr std::string_view kVersionPath = "/api/launcher-version";
constexpr std::string_view kBundlePath = "/launcher/launcher-bundle.zip";
constexpr std::size_t kPreviewLength = 200;

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string with_query_parameter(std::string_view address, std::string_view parameter) {
  std::string joined(address);
  joined += address.find('?') == std::string_view::npos ? '?' : '&';
  joined += parameter;
  return joined;
}

}  // namespace

ServerAddresses server_addresses(std::string_view server_base_url) {
  const std::string base(server_base_url);
  return {base + std::string(kVersionPath), base + std::string(kBundlePath)};
}

std::uint64_t current_time_stamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch);
  return milliseconds.count() < 0 ? 0 : static_cast<std::uint64_t>(milliseconds.count());
}

std::string version_query_address(std::string_view version_address, std::uint64_t time_stamp) {
  return with_query_parameter(version_address, "t=" + std::to_string(time_stamp));
}

BundleRequest bundle_request(std::string_view bundle_address,
                             const std::optional<std::string>& version) {
  if (!version)
    return {std::string(texts::kDownloadingFromServer), std::string(bundle_address)};
  return {std::string(texts::kDownloadingVersionPrefix) + *version +
              std::string(texts::kDownloadingVersionSuffix),
          with_query_parameter(bundle_address, "v=" + percent_encoded(*version))};
}

std::string percent_encoded(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

int download_progress(std::uint64_t received, std::uint64_t announced) {
  double share = static_cast<double>(received) / static_cast<double>(announced) * 40.0;
  share = std::clamp(share, 0.0, 4294967295.0);
  const std::uint64_t value = std::uint64_t{static_cast<std::uint32_t>(share)} + 10;
  // More bytes than announced must not carry the bar past the unpacking stage's 60.
  return static_cast<int>(std::min<std::uint64_t>(value, 50));
}

bool looks_like_zip(std::span<const char> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K';
}

std::string not_zip_error(std::span<const char> bytes) {
  const std::string_view preview(bytes.data(), std::min(bytes.size(), kPreviewLength));
  return std::string(texts::kNotZipPrefix) + platform::sanitize_utf8(preview) +
         std::string(texts::kNotZipSuffix);
}

}  // namespace korvalis::install
