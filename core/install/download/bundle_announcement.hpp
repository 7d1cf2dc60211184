// What the server's version answer says about the bundle: its version and how to check it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/install/download/manifest_anchor.hpp"

namespace korvalis::install {

// Every member is optional; an answer that is plainly no JSON object announces nothing.
struct BundleAnnouncement {
  std::optional<std::string> version;     // "version": a string, exactly as received
  std::optional<std::uint64_t> size;      // "size": the bundle's length in bytes
  std::optional<std::string> sha256_hex;  // "sha256": 64 hex digits, lower case
  std::optional<std::string> signature;   // "signature": the text of the bundle's .minisig
  // The answer begins as a JSON object but is not exactly one, or "size" or "sha256" is present
  // but malformed: what it would have had checked is unknown, so the download must not start.
  bool damaged = false;
  // "signature" is present but no string: no signature of the maker's.
  bool signature_malformed = false;
  // "manifest": what the bundle's manifest entry must match; absent when unusable.
  std::optional<ManifestAnchor> manifest;
};

// Reads the version answer. The version is taken as before (a non-string "version" is just no
// version); a body that begins as an object must be exactly one valid JSON object.
BundleAnnouncement bundle_announcement(std::string_view body);

}  // namespace korvalis::install
