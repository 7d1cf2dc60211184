// The module file name and the command line from Win32, split by our own splitter.
#include <windows.h>

#include <vector>

#include "core/platform/command_line.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/win32/last_error.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::platform {
namespace {

// The longest path the system can hand over, in UTF-16 units, with its terminator.
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::expected<std::string, std::error_code> executable_path() {
  // A path longer than MAX_PATH is cut to the buffer, so the buffer grows until it fits.
  for (DWORD size = MAX_PATH; size <= 2 * kLongestPath; size *= 2) {
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0)
      return std::unexpected(win32::last_error());
    if (length < size)
      return win32::from_wide(std::wstring_view(buffer.data(), length));
  }
  return std::unexpected(std::make_error_code(std::errc::filename_too_long));
}

std::vector<std::string> process_arguments() {
  return split_command_line(win32::from_wide(GetCommandLineW()));
}

}  // namespace korvalis::platform
