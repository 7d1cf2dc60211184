// The maker's publishing step: a ZIP and a version in, the bundle and its version answer out.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/bundle_maker/minisign_signer.hpp"

namespace korvalis::bundle_maker {

struct BundleJob {
  std::string version;
  std::filesystem::path input;
  std::filesystem::path output;   // the bundle
  std::filesystem::path answer;   // the version answer's JSON
  std::optional<SigningKey> key;  // signs the bundle and the manifest
};

struct BundleMade {
  std::uint64_t size = 0;
  std::string sha256;
  std::size_t listed = 0;            // entries in the manifest
  std::uint64_t dropped_prefix = 0;  // bytes in front of the input's archive, left out
};

// Writes both files, or neither: each goes to a temporary beside it first. The input may be the
// output's own file.
std::expected<BundleMade, std::string> make_bundle(const BundleJob& job);

}  // namespace korvalis::bundle_maker
