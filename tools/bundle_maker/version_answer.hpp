// The server's version answer for a bundle: what the installer checks it by.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace korvalis::bundle_maker {

struct AnswerFacts {
  std::string version;
  std::optional<std::uint64_t> size;              // the whole bundle's length
  std::optional<std::string> sha256;              // the whole bundle's digest
  std::optional<std::string> signature;           // the whole bundle's .minisig text
  std::optional<std::string> manifest_sha256;     // of the manifest entry's data
  std::optional<std::string> manifest_signature;  // its .minisig text
};

// {"version", "size", "sha256", "signature", "manifest": {"sha256", "signature"}}, each member
// only when known; "manifest" only with at least one of its own.
nlohmann::ordered_json version_answer(const AnswerFacts& facts);

}  // namespace korvalis::bundle_maker
