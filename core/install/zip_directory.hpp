// A look at a ZIP archive's directory records, for what the archive reader does not tell.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvalis::install {

struct ZipDirectory {
  std::size_t entry_count = 0;
  // The names stored in the local headers, NUL bytes included, in the order of the headers.
  std::vector<std::string> local_names;
};

// Reads the end record, the central directory and the local headers' names; nothing when the
// archive is damaged or uses the 64-bit extensions (then nothing is known beyond the reader).
std::optional<ZipDirectory> scan_zip_directory(std::span<const char> archive);

}  // namespace korvalis::install
