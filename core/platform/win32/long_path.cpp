// Paths for the Win32 file calls: GetFullPathNameW first (the current folder, "." and "..", the
// separators, the trailing dots and spaces the system drops), then the extended-length form,
// which the system takes literally.
#include <windows.h>

#include "core/platform/long_path.hpp"

namespace korvalis::platform {
namespace {

// GetFullPathNameW answers the size it needs, terminator included, when the buffer is short.
std::wstring full_path_name(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0)
      return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
  return path;
}

bool is_extended_length(const std::wstring& path) {
  return path.starts_with(L"\\\\?\\");
}

}  // namespace

std::filesystem::path file_system_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.empty() || is_extended_length(given))
    return path;  // taken literally by the system already; an empty path stays an error
  const std::wstring full = full_path_name(given);
  const std::u16string extended = extended_length_path(
      std::u16string_view(reinterpret_cast<const char16_t*>(full.data()), full.size()));
  return std::filesystem::path(std::wstring(extended.begin(), extended.end()));
}

}  // namespace korvalis::platform
