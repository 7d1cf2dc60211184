// Signatures by Debian's minisign tool, run as a child process with arguments, never a shell.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvalis::bundle_maker {

struct SigningKey {
  std::filesystem::path secret_key;
  // The key's password on the file's first line. Without it minisign asks on the terminal, or
  // reads this program's standard input.
  std::optional<std::filesystem::path> password_file;
};

// Signs every file in one run, so a password is asked once: minisign's default (prehashed)
// signature with `trusted_comment`. Returns each file's .minisig text in order; minisign
// writes them beside the files, so the caller gives files in a folder of its own.
std::expected<std::vector<std::string>, std::string> minisign_sign(
    const SigningKey& key, const std::string& trusted_comment,
    const std::vector<std::filesystem::path>& files);

}  // namespace korvalis::bundle_maker
