// The texts and numbers of the bundle download, as pure functions of their inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvalis::install {

struct ServerAddresses {
  std::string version;
  std::string bundle;
};

// The version and bundle addresses on the maker's server.
ServerAddresses server_addresses(std::string_view server_base_url);

// Milliseconds since 1970-01-01 UTC by the system clock; 0 before that.
std::uint64_t current_time_stamp();

// The version address with "t=<time stamp>" joined by "?" or, when it has a query, by "&".
std::string version_query_address(std::string_view version_address, std::uint64_t time_stamp);

struct BundleRequest {
  std::string status_text;
  std::string address;
};

// Every byte outside URI's unreserved set (letters, digits, "-", ".", "_", "~") as %XX, so that
// a value reaches the server as it is: "1.2.3+build.7" stays "+", not a blank.
std::string percent_encoded(std::string_view text);

// The status text to show and the address to fetch, with the version, percent-encoded, when
// there is one.
BundleRequest bundle_request(std::string_view bundle_address,
                             const std::optional<std::string>& version);

// The progress value after `received` of `announced` bytes (announced > 0), from 10 to 50.
int download_progress(std::uint64_t received, std::uint64_t announced);

// Whether the bytes begin the way a ZIP archive does ("PK").
bool looks_like_zip(std::span<const char> bytes);

// The error for a body that is no ZIP archive, showing its first 200 bytes as text.
std::string not_zip_error(std::span<const char> bytes);

}  // namespace korvalis::install
