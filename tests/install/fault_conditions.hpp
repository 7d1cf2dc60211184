// Conditions of the machine that a fault needs: a full disk, a folder nothing can be written to.
// Each holds for the lifetime of its object; where it cannot be made, the reason is the error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace korvalis::testing {

// Writes of this process (and the children it starts) stop at `bytes` per file, failing with
// the error a full disk gives to the writer of a file that has reached its limit.
class FileSizeLimit {
 public:
  static std::expected<std::unique_ptr<FileSizeLimit>, std::string> apply(std::uint64_t bytes);
  virtual ~FileSizeLimit() = default;
  // What writing past the limit fails with.
  virtual std::error_code error() const = 0;
};

// Nothing can be created in `folder`, also not by root.
class UnwritableFolder {
 public:
  static std::expected<std::unique_ptr<UnwritableFolder>, std::string> apply(
      const std::filesystem::path& folder);
  virtual ~UnwritableFolder() = default;
  // What creating a file in the folder fails with.
  virtual std::error_code error() const = 0;
};

}  // namespace korvalis::testing
