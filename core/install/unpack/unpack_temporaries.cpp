// Names of the unpacker's own files, and the cleanup of temporaries that killed runs left.
#include "core/install/unpack/unpack_temporaries.hpp"

#include <algorithm>
#include <random>

#include "core/install/layout.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/file_links.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/path.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

constexpr std::string_view kTemporaryPrefix = "~korvalis-unpack.";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTokenLength = 16;

bool all_of(std::string_view text, bool (*accept)(char)) {
  return !text.empty() && std::ranges::all_of(text, accept);
}

bool is_token_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}

enum class Walk { TopOnly, Tree };

void remove_temporaries_in(const platform::Path& folder, Walk walk) {
  for (const platform::Path& entry : platform::direct_entries(folder)) {
    if (platform::is_link(entry))
      continue;  // not ours: neither a temporary nor a folder to enter
    if (platform::is_plain_directory(entry)) {
      if (walk == Walk::Tree)
        remove_temporaries_in(entry, walk);
    } else if (is_temporary_name(platform::path_to_utf8(entry.filename()))) {
      platform::delete_file(entry);
    }
  }
}

}  // namespace

std::string new_run_token() {
  std::random_device random;
  std::uniform_int_distribution<std::uint64_t> digits;
  const std::uint64_t value = digits(random);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int shift = 60; shift >= 0; shift -= 4)
    token += kHex[(value >> shift) & 0xF];
  return token;
}

std::string temporary_name(std::string_view run_token, std::size_t index) {
  return std::string(kTemporaryPrefix) + std::string(run_token) + "." + std::to_string(index) +
         std::string(kTemporarySuffix);
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
    return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  if (name.size() < kTokenLength + 2 || name[kTokenLength] != '.')
    return false;
  return all_of(name.substr(0, kTokenLength), is_token_digit) &&
         all_of(name.substr(kTokenLength + 1), is_decimal_digit);
}

bool is_unpacker_name(std::string_view name) {
  return name == kUnpackLockFileName || is_temporary_name(name);
}

void remove_left_temporaries(const platform::Path& install_folder) {
  remove_temporaries_in(install_folder, Walk::TopOnly);
  remove_temporaries_in(install_folder / platform::path_from_utf8(kResourcesFolderName),
                        Walk::Tree);
}

}  // namespace korvalis::install
