// What the server's version answer says about the bundle: its version and how to check it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/install/download/manifest_anchor.hpp"

namespace korvalis::install {

// Every member is optional; an answer that is no JSON object simply announces nothing.
struct BundleAnnouncement {
  std::optional<std::string> version;     // "version": a string, exactly as received
  std::optional<std::uint64_t> size;      // "size": the bundle's length in bytes
  std::optional<std::string> sha256_hex;  // "sha256": 64 hex digits, lower case
  std::optional<std::string> signature;   // "signature": the text of the bundle's .minisig
  // The name of the first member that is present but malformed: the download fails closed.
  std::optional<std::string> malformed;
  // "manifest": what the bundle's manifest entry must match; absent when unusable.
  std::optional<ManifestAnchor> manifest;
};

// Reads the version answer. The version is taken as before (a non-string "version" is just no
// version); a present "size", "sha256" or "signature" of the wrong form sets `malformed`.
BundleAnnouncement bundle_announcement(std::string_view body);

}  // namespace korvalis::install
