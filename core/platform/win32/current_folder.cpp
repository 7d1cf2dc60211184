// The current folder on Windows: GetCurrentDirectoryW and SetCurrentDirectoryW.
#include <windows.h>

#include "core/platform/current_folder.hpp"
#include "core/platform/win32/last_error.hpp"

namespace korvalis::platform {

std::expected<Path, std::error_code> current_folder() {
  // A folder name longer than the MAX_PATH buffer makes the call answer the size it needs, and
  // wide_answer asks again with that, three calls at most.
  return win32::wide_answer(
      [](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
}

std::expected<void, std::error_code> change_current_folder(const Path& folder) {
  if (!SetCurrentDirectoryW(folder.c_str()))
    return std::unexpected(win32::last_error());
  return {};
}

}  // namespace korvalis::platform
