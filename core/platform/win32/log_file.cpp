// The growing file on Windows: opened for appending only, readable by others while it is written
// (support can open it while the installer still runs), never inherited by children.
#include <windows.h>

#include <algorithm>

#include "core/platform/log_file.hpp"
#include "core/platform/long_path.hpp"

namespace korvalis::platform {

std::expected<LogFile, std::error_code> LogFile::create(const Path& path, LogFileCreation how) {
  const HANDLE file = CreateFileW(file_system_path(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  how == LogFileCreation::New ? CREATE_NEW : CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected(
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  return LogFile(reinterpret_cast<std::intptr_t>(file));
}

LogFile::LogFile(LogFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kClosed;
}

LogFile::~LogFile() {
  if (handle_ != kClosed)
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void LogFile::append(std::string_view text) noexcept {
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), size, &written, nullptr) ||
        written == 0)
      return;
    text.remove_prefix(written);
  }
}

}  // namespace korvalis::platform
