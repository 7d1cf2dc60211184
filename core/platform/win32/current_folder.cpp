// The current folder on Windows: GetCurrentDirectoryW and SetCurrentDirectoryW.
#include <windows.h>

#include "core/platform/current_folder.hpp"

namespace korvalis::platform {
namespace {

std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace

std::expected<Path, std::error_code> current_folder() {
  // The size asked for includes the terminator; the folder may change between two calls.
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0)
      return std::unexpected(last_error());
    if (length < buffer.size()) {
      buffer.resize(length);
      return Path(std::move(buffer));
    }
    buffer.resize(length);
  }
  return std::unexpected(std::make_error_code(std::errc::filename_too_long));
}

std::expected<void, std::error_code> change_current_folder(const Path& folder) {
  if (!SetCurrentDirectoryW(folder.c_str()))
    return std::unexpected(last_error());
  return {};
}

}  // namespace korvalis::platform
