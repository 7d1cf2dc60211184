// Plain file writes and reads whose failures come back as the system's error codes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "core/platform/path.hpp"
#include "core/platform/sha256.hpp"

namespace korvalis::install {

// A file opened for writing, replacing and truncating whatever file had its name.
class OutputFile {
 public:
  static std::expected<OutputFile, std::error_code> create(const platform::Path& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  std::expected<void, std::error_code> write(std::span<const char> bytes);
  // Waits until what was written is on the disk itself.
  std::expected<void, std::error_code> flush_to_disk();
  // Flushes and closes; a full disk may show only here.
  std::expected<void, std::error_code> close();

 private:
  explicit OutputFile(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

// The SHA-256 of the file at `path` when it is exactly `size` bytes long; nothing when it is
// missing, unreadable or of another length.
std::optional<platform::Sha256Digest> file_sha256_if_size(const platform::Path& path,
                                                          std::uint64_t size);

// Up to `length` bytes from the start of the file at `path`.
std::expected<std::string, std::error_code> read_file_start(const platform::Path& path,
                                                            std::size_t length);

}  // namespace korvalis::install
