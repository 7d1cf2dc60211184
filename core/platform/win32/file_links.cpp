// Reparse points on Windows: their attributes are read without following them, and a directory
// link is removed with RemoveDirectoryW, which takes the link and leaves its target.
#include <windows.h>

#include "core/platform/file_links.hpp"
#include "core/platform/long_path.hpp"
#include "core/platform/win32/last_error.hpp"

namespace korvalis::platform {
namespace {

bool remove_entry(const wchar_t* path, DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path) != 0
                                                      : DeleteFileW(path) != 0;
}

}  // namespace

bool is_link(const Path& path) noexcept {
  const DWORD attributes = GetFileAttributesW(file_system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::expected<void, std::error_code> remove_link(const Path& path) {
  const std::wstring system_path = file_system_path(path).native();
  const DWORD attributes = GetFileAttributesW(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::unexpected(win32::last_error());
  if (remove_entry(system_path.c_str(), attributes))
    return {};
  // A read-only link refuses deletion like a read-only file does.
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesW(system_path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) ||
      !remove_entry(system_path.c_str(), attributes))
    return std::unexpected(win32::last_error());
  return {};
}

}  // namespace korvalis::platform
