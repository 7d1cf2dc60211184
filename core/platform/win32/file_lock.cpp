// The file lock on Windows: the file opened without sharing, so a second opener is refused until
// the holder's handle closes, and marked delete-on-close, so the system removes it when the
// holder ends, a killed holder too. Between the close and the removal the file is pending
// deletion and refuses openers with "access denied" for a moment.
#include <windows.h>

#include "core/platform/file_lock.hpp"
#include "core/platform/long_path.hpp"

namespace korvalis::platform {
namespace {

constexpr DWORD kRetryMilliseconds = 20;
// "Access denied" also comes from a folder that cannot be written: it is waited out only so long.
constexpr int kAccessDeniedRetries = 250;

HANDLE open_exclusive(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const Path& path) {
  const std::wstring system_path = file_system_path(path).native();
  int access_denied = 0;
  while (true) {
    const HANDLE file = open_exclusive(system_path);
    if (file != INVALID_HANDLE_VALUE)
      return FileLock(reinterpret_cast<std::intptr_t>(file), path);
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION &&
        (error != ERROR_ACCESS_DENIED || ++access_denied > kAccessDeniedRetries))
      return std::nullopt;
    Sleep(kRetryMilliseconds);
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kReleased;
}

FileLock::~FileLock() {
  if (handle_ != kReleased)
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace korvalis::platform
