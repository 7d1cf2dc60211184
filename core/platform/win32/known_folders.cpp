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

}  // namespace

std::vector<std::filesystem::path> protected_folders() {
  std::vector<std::filesystem::path> folders;
  for (const KNOWNFOLDERID* id : kProtectedFolders) {
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path)) &&
        path != nullptr && path[0] != L'\0') {
      folders.emplace_back(path);
    }
    CoTaskMemFree(path);
  }
  return folders;
}

}  // namespace korvalis::platform
