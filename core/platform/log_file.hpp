// A file that only grows: each append reaches the system in one write, so a line is on the disk
// (or in the system's cache) as soon as it is written, whatever happens to the process later.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform {

enum class LogFileCreation {
  New,      // fails when anything is at the path, a link included
  Replace,  // an existing file is emptied
};

class LogFile {
 public:
  static std::expected<LogFile, std::error_code> create(const Path& path, LogFileCreation how);

  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&&) = delete;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Writes all of `text` at the end; a failure is dropped, since nothing could report it.
  void append(std::string_view text) noexcept;

 private:
  explicit LogFile(std::intptr_t handle) : handle_(handle) {}
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE on Windows
};

}  // namespace korvalis::platform
