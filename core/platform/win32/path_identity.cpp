// Path identity on Windows. std::filesystem cannot be used here: mingw's weakly_canonical is
// only GetFullPathNameW (no case, 8.3 or junction resolution) and its path compares
// case-sensitively, so a profile spelled another way would pass for an ordinary folder.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/long_path.hpp"
#include "core/platform/path_identity.hpp"
#include "core/platform/win32/absolute_path.hpp"
#include "core/platform/win32/unique_handle.hpp"

namespace korvalis::platform {
namespace {

// "\\?\C:\x" becomes "C:\x" and "\\?\UNC\server\share" becomes "\\server\share".
std::wstring without_long_prefix(std::wstring path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLong = L"\\\\?\\";
  if (path.starts_with(kUnc))
    return L"\\\\" + path.substr(kUnc.size());
  if (path.starts_with(kLong))
    return path.substr(kLong.size());
  return path;
}

// The final path of an existing entry, reparse points followed; nothing when it cannot be
// opened. Opening asks for no access, so a folder of another user still resolves.
std::optional<std::wstring> final_path(const Path& path) {
  const win32::KernelHandle file(CreateFileW(
      file_system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid())
    return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0)
      return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return without_long_prefix(std::move(buffer));
    }
    buffer.resize(length);  // the size asked for, terminator included
  }
  return std::nullopt;
}

Path full_path(const Path& path) {
  const auto absolute = win32::absolute_path(path);  // ".." is textual on Windows
  return absolute ? absolute->lexically_normal() : path.lexically_normal();
}

Path without_trailing_separator(Path path) {
  if (!path.has_filename() && path.has_relative_path())
    return path.parent_path();
  return path;
}

}  // namespace

Path resolved_path(const Path& path) {
  const Path absolute = without_trailing_separator(full_path(path));
  // The longest part that exists is resolved; what lies below it is appended as given.
  Path existing = absolute;
  Path missing;
  while (true) {
    if (const auto resolved = final_path(existing))
      return without_trailing_separator(missing.empty() ? Path(*resolved)
                                                        : Path(*resolved) / missing);
    if (!existing.has_relative_path() || !existing.has_parent_path())
      return absolute;
    missing = missing.empty() ? existing.filename() : existing.filename() / missing;
    existing = existing.parent_path();
  }
}

bool same_path_element(const Path& a, const Path& b) {
  const std::wstring& left = a.native();
  const std::wstring& right = b.native();
  return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace korvalis::platform
