// Folder creation on Windows with CreateDirectoryW: mingw's create_directories answers a missing
// drive with the C runtime's "File name too long".
#include <windows.h>

#include "core/platform/folder_creation.hpp"
#include "core/platform/long_path.hpp"
#include "core/platform/win32/absolute_path.hpp"

namespace korvalis::platform {
namespace {

std::error_code win32_error(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

bool names_directory(const Path& folder) {
  const DWORD attributes = GetFileAttributesW(file_system_path(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_one(const Path& folder) {
  return CreateDirectoryW(file_system_path(folder).c_str(), nullptr) != 0;
}

// Missing parents are made first, from the top; the first creation that fails gives the error.
DWORD create_with_parents(const Path& folder) {
  if (create_one(folder))
    return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS)
    return names_directory(folder) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  const bool parent_missing = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
  const Path parent = folder.parent_path();
  if (!parent_missing || !folder.has_relative_path() || parent == folder ||
      !parent.has_relative_path())
    return error;  // a root cannot be made: a missing drive fails at its first folder
  if (const DWORD parent_error = create_with_parents(parent); parent_error != ERROR_SUCCESS)
    return parent_error;
  if (create_one(folder))
    return ERROR_SUCCESS;
  return GetLastError();
}

}  // namespace

std::expected<void, std::error_code> create_folders(const Path& folder) {
  const auto full = win32::absolute_path(folder);
  Path target = full ? full->lexically_normal() : folder;
  if (!target.has_filename() && target.has_relative_path())
    target = target.parent_path();  // "C:\a\" names "C:\a"
  if (const DWORD error = create_with_parents(target); error != ERROR_SUCCESS)
    return std::unexpected(win32_error(error));
  return {};
}

}  // namespace korvalis::platform
