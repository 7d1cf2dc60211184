// Free space on Windows: GetDiskFreeSpaceExW's bytes available to the caller, quotas included.
#include <windows.h>

#include "core/platform/free_space.hpp"
#include "core/platform/long_path.hpp"
#include "core/platform/win32/last_error.hpp"

namespace korvalis::platform {

std::expected<std::uint64_t, std::error_code> free_space(const Path& folder) {
  // A folder named with the trailing separator, as the call asks of UNC and extended paths.
  std::wstring directory = file_system_path(folder).native();
  if (!directory.empty() && directory.back() != L'\\')
    directory += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr))
    return std::unexpected(win32::last_error());
  return available.QuadPart;
}

}  // namespace korvalis::platform
