// Single entries on Windows through the wide Win32 calls, in the extended-length form where
// paths are long: mingw's std::filesystem goes through the old C runtime's stat instead.
#include <windows.h>

#include <optional>

#include "core/platform/file_system.hpp"
#include "core/platform/long_path.hpp"
#include "core/platform/win32/unique_handle.hpp"

namespace korvalis::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

DWORD attributes_of(const fs::path& path) {
  return GetFileAttributesW(file_system_path(path).c_str());
}

struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const fs::path& path) {
  const win32::KernelHandle file(CreateFileW(
      file_system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid())
    return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file.get(), &information) == 0)
    return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                      information.nFileIndexLow};
}

}  // namespace

bool entry_exists(const fs::path& path) noexcept {
  return attributes_of(path) != INVALID_FILE_ATTRIBUTES;
}

bool is_plain_directory(const fs::path& path) noexcept {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::expected<void, std::error_code> replace_file(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(file_system_path(from).c_str(), file_system_path(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> copy_file_over(const fs::path& from, const fs::path& to) {
  if (!CopyFileW(file_system_path(from).c_str(), file_system_path(to).c_str(), FALSE))
    return std::unexpected(last_error());
  return {};
}

bool same_file(const fs::path& a, const fs::path& b) noexcept {
  const auto first = identity_of(a);
  return first && first == identity_of(b);
}

void remove_empty_folder(const fs::path& folder) noexcept {
  if (is_plain_directory(folder))
    RemoveDirectoryW(file_system_path(folder).c_str());
}

}  // namespace korvalis::platform
