// Single entries on Windows through the wide Win32 calls, in the extended-length form where
// paths are long: mingw's std::filesystem goes through the old C runtime's stat instead.
#include <windows.h>

#include <optional>

#include "core/platform/file_system.hpp"
#include "core/platform/long_path.hpp"
#include "core/platform/win32/last_error.hpp"
#include "core/platform/win32/unique_handle.hpp"

namespace korvalis::platform {
namespace {

DWORD attributes_of(const Path& path) {
  return GetFileAttributesW(file_system_path(path).c_str());
}

struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
  bool operator==(const FileIdentity&) const = default;
};

// What the entry that `path` finally leads to says of itself, links and junctions followed.
// Opening asks for no access, so an entry another process holds still answers.
std::optional<BY_HANDLE_FILE_INFORMATION> final_information(const Path& path) {
  const win32::KernelHandle file(CreateFileW(
      file_system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid())
    return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file.get(), &information) == 0)
    return std::nullopt;
  return information;
}

std::optional<FileIdentity> identity_of(const Path& path) {
  const auto information = final_information(path);
  if (!information)
    return std::nullopt;
  return FileIdentity{information->dwVolumeSerialNumber, information->nFileIndexHigh,
                      information->nFileIndexLow};
}

// The attributes of the entry `path` leads to; only a link is opened to follow it.
DWORD followed_attributes(const Path& path) {
  const DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return attributes;
  const auto information = final_information(path);
  return information ? information->dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool entry_exists(const Path& path) noexcept {
  return attributes_of(path) != INVALID_FILE_ATTRIBUTES;
}

bool leads_to_entry(const Path& path) noexcept {
  return followed_attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool leads_to_directory(const Path& path) noexcept {
  const DWORD attributes = followed_attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_plain_directory(const Path& path) noexcept {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::expected<void, std::error_code> replace_file(const Path& from, const Path& to) {
  if (!MoveFileExW(file_system_path(from).c_str(), file_system_path(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(win32::last_error());
  return {};
}

std::expected<void, std::error_code> copy_file_over(const Path& from, const Path& to) {
  if (!CopyFileW(file_system_path(from).c_str(), file_system_path(to).c_str(), FALSE))
    return std::unexpected(win32::last_error());
  return {};
}

bool same_file(const Path& a, const Path& b) noexcept {
  const auto first = identity_of(a);
  return first && first == identity_of(b);
}

void remove_empty_folder(const Path& folder) noexcept {
  if (is_plain_directory(folder))
    RemoveDirectoryW(file_system_path(folder).c_str());
}

}  // namespace korvalis::platform
