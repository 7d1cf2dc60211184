// Paths for the Win32 file calls: GetFullPathNameW first (the current folder, "." and "..", the
// separators, the trailing dots and spaces the system drops), then the extended-length form,
// which the system takes literally.
#include <windows.h>

#include <algorithm>

#include "core/platform/long_path.hpp"
#include "core/platform/win32/absolute_path.hpp"
#include "core/platform/win32/last_error.hpp"

namespace korvalis::platform {
namespace {

std::expected<std::wstring, std::error_code> full_path_name(const wchar_t* path) {
  return win32::wide_answer([path](DWORD size, wchar_t* buffer) {
    return GetFullPathNameW(path, size, buffer, nullptr);
  });
}

bool is_extended_length(const std::wstring& path) {
  return path.starts_with(L"\\\\?\\");
}

}  // namespace

Path file_system_path(const Path& path) {
  const std::wstring& given = path.native();
  if (given.empty() || is_extended_length(given))
    return path;  // taken literally by the system already; an empty path stays an error
  const std::wstring full = full_path_name(given.c_str()).value_or(given);
  const std::u16string extended = extended_length_path(
      std::u16string_view(reinterpret_cast<const char16_t*>(full.data()), full.size()));
  return Path(std::wstring(extended.begin(), extended.end()));
}

namespace win32 {

std::expected<Path, std::error_code> absolute_path(const Path& path) {
  if (path.empty())
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (path.is_absolute())
    return path;
  const std::wstring& given = path.native();
  std::size_t skipped = 0;
  if (path.has_root_directory()) {
    // "\\\x": the system would take the first two separators for a server's; keep the last.
    skipped = std::min(given.find_first_not_of(L"\\/"), given.size()) - 1;
  }
  return full_path_name(given.c_str() + skipped);
}

}  // namespace win32
}  // namespace korvalis::platform
