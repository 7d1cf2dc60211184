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

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr &&
      path[0] != L'\0') {
    folder = std::filesystem::path(path);
  }
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::vector<std::filesystem::path> protected_folders() {
  std::vector<std::filesystem::path> folders;
  for (const KNOWNFOLDERID* id : kProtectedFolders) {
    if (auto folder = known_folder(*id))
      folders.push_back(std::move(*folder));
  }
  return folders;
}

std::filesystem::path system_folder() {
  std::array<wchar_t, MAX_PATH> buffer{};
  const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length == 0 || length >= buffer.size())
    return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

std::optional<std::filesystem::path> local_app_data_folder() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace korvalis::platform
