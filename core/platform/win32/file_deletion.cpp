// Recursive deletion on Windows through the wide Win32 calls, in the extended-length form where
// paths are long: mingw's std::filesystem lists no folder past MAX_PATH and follows junctions.
#include <windows.h>

#include "core/platform/file_deletion.hpp"
#include "core/platform/file_links.hpp"
#include "core/platform/long_path.hpp"
#include "core/platform/win32/last_error.hpp"
#include "core/platform/win32/unique_handle.hpp"

namespace korvalis::platform {
namespace {

bool remove_as(const std::wstring& path, DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str()) != 0
                                                      : DeleteFileW(path.c_str()) != 0;
}

FileOutcome refused(const Path& path) {
  return std::unexpected(FileFailure{path, win32::last_error()});
}

// A read-only entry refuses deletion until the attribute is cleared.
FileOutcome remove_one(const Path& path, DWORD attributes) {
  const std::wstring system_path = file_system_path(path).native();
  if (remove_as(system_path, attributes))
    return {};
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return refused(path);
  if (!SetFileAttributesW(system_path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) ||
      !remove_as(system_path, attributes))
    return refused(path);
  return {};
}

FileOutcome remove_link_entry(const Path& path) {
  // The link only: what it points to is not ours.
  if (auto removed = remove_link(path); !removed)
    return std::unexpected(FileFailure{path, removed.error()});
  return {};
}

DWORD attributes_of(const Path& path) {
  return GetFileAttributesW(file_system_path(path).c_str());
}

}  // namespace

std::vector<Path> direct_entries(const Path& folder) {
  std::vector<Path> entries;
  std::wstring pattern = file_system_path(folder).native();
  if (pattern.empty())
    return entries;
  if (pattern.back() != L'\\' && pattern.back() != L'/')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const win32::FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                                FindExSearchNameMatch, nullptr, 0));
  if (!find.valid())
    return entries;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..")
      entries.push_back(folder / name);
  } while (FindNextFileW(find.get(), &found));
  return entries;
}

FileOutcome delete_tree(const Path& path) {
  // Asked first: a junction carries the directory attribute too, and must not be entered.
  if (is_link(path))
    return remove_link_entry(path);
  const DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return {};
  FirstFailure failure;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    for (const Path& entry : direct_entries(path))
      failure.add(delete_tree(entry));
  }
  failure.add(remove_one(path, attributes));
  return failure.result();
}

FileOutcome delete_file(const Path& path) {
  if (is_link(path))
    return remove_link_entry(path);
  const DWORD attributes = attributes_of(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return remove_one(path, attributes);
  return {};
}

}  // namespace korvalis::platform
