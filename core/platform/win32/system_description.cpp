// The Windows version from RtlGetVersion, which, unlike GetVersionExW, is not bent by the
// manifest's compatibility entries, and the update build revision the system keeps beside it.
#include <windows.h>

#include "core/platform/system_description.hpp"
#include "core/platform/win32/system_library.hpp"

namespace korvalis::platform {
namespace {

using RtlGetVersionFunction = LONG WINAPI(OSVERSIONINFOW*);

std::string update_revision() {
  DWORD revision = 0;
  DWORD size = sizeof(revision);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"UBR",
                   RRF_RT_REG_DWORD, nullptr, &revision, &size) != ERROR_SUCCESS)
    return "";
  return "." + std::to_string(revision);
}

}  // namespace

std::string system_description() {
  auto* get_version = win32::system_function<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (get_version == nullptr || get_version(&version) != 0)
    return "Windows (version unknown)";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber) +
         update_revision() + " x64";
}

}  // namespace korvalis::platform
