// Well-known folders from the shell's known-folder table.
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <array>

#include "core/platform/known_folders.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::platform {
namespace {

const std::array<const KNOWNFOLDERID*, 13> kProtectedFolders{
    &FOLDERID_Profile,      &FOLDERID_Desktop, &FOLDERID_Documents,    &FOLDERID_Downloads,
    &FOLDERID_Pictures,     &FOLDERID_Music,   &FOLDERID_Videos,       &FOLDERID_RoamingAppData,
    &FOLDERID_LocalAppData, &FOLDERID_Windows, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
    &FOLDERID_ProgramData};

std::optional<Path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::optional<Path> folder;
  // KF_FLAG_DONT_VERIFY gives the path without checking that the folder exists, so callers may get
  // one that is not there.
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr &&
      path[0] != L'\0') {
    folder = Path(path);
  }
  // Path has copied the characters by now; the shell's buffer must be freed after a failed call
  // too, and CoTaskMemFree ignores null.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::vector<Path> protected_folders() {
  std::vector<Path> folders;
  for (const KNOWNFOLDERID* id : kProtectedFolders) {
    // An id that yields no path is skipped, so the result can be shorter than the table.
    if (auto folder = known_folder(*id))
      folders.push_back(std::move(*folder));
  }
  return folders;
}

Path system_folder() {
  std::array<wchar_t, MAX_PATH> buffer{};
  const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  // A short buffer makes the call answer the size needed, terminator included: 270 against 260
  // slots gives an empty path, as a failure does.
  if (length == 0 || length >= buffer.size())
    return {};
  return Path(std::wstring(buffer.data(), length));
}

Path temporary_folder() {
  std::array<wchar_t, MAX_PATH + 1> buffer{};  // the largest answer GetTempPathW gives
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size())
    return {};
  // GetTempPathW ends its answer with a backslash, so this path has no filename part.
  return Path(std::wstring(buffer.data(), length));
}

std::optional<Path> local_app_data_folder() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace korvalis::platform
