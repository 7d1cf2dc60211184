// Held files on Windows: the three refusals another program's handle gives, and the Restart
// Manager (rstrtmgr.dll, loaded from the system folder) for who holds a file.
#include <windows.h>

#include <restartmanager.h>

#include <algorithm>
#include <optional>

#include "core/platform/held_files.hpp"
#include "core/platform/long_path.hpp"
#include "core/platform/win32/system_library.hpp"
#include "core/platform/win32/unique_handle.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::platform {
namespace {

using StartSession = DWORD WINAPI(DWORD*, DWORD, WCHAR[]);
using EndSession = DWORD WINAPI(DWORD);
using RegisterResources = DWORD WINAPI(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS[], UINT,
                                       LPCWSTR[]);
using GetList = DWORD WINAPI(DWORD, UINT*, UINT*, RM_PROCESS_INFO[], LPDWORD);

constexpr const wchar_t* kRestartManager = L"rstrtmgr.dll";

// Each instance looks the four functions up again, and any of them may be null, so available() has
// to hold before one is called.
struct RestartManager {
  StartSession* start = win32::system_function<StartSession>(kRestartManager, "RmStartSession");
  EndSession* end = win32::system_function<EndSession>(kRestartManager, "RmEndSession");
  RegisterResources* register_resources =
      win32::system_function<RegisterResources>(kRestartManager, "RmRegisterResources");
  GetList* get_list = win32::system_function<GetList>(kRestartManager, "RmGetList");

  // All four are required together, so a session is never started without the function that ends
  // it.
  bool available() const { return start && end && register_resources && get_list; }
};

// The processes the session's files are held by; the list may grow between two calls.
std::optional<std::vector<RM_PROCESS_INFO>> affected_processes(const RestartManager& manager,
                                                               DWORD session) {
  std::vector<RM_PROCESS_INFO> processes;
  // The first call passes no buffer and only learns the size. With two holders it gets
  // ERROR_MORE_DATA and needed = 2, and the second call fills both entries; a holder that appears
  // in between costs the third attempt. With no holder the first call succeeds and the list is
  // empty.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UINT needed = 0;
    UINT count = static_cast<UINT>(processes.size());
    DWORD reasons = 0;
    const DWORD result = manager.get_list(session, &needed, &count,
                                          processes.empty() ? nullptr : processes.data(), &reasons);
    if (result == ERROR_SUCCESS) {
      // On success count is the number of entries written, which may be below the buffer's size if
      // a holder has gone meanwhile; the unused tail is cut.
      processes.resize(count);
      return processes;
    }
    if (result != ERROR_MORE_DATA)
      return std::nullopt;
    processes.resize(needed);
  }
  return std::nullopt;
}

// The name of the process's executable, for a process the Restart Manager gives no name.
std::string image_name(DWORD process_id) {
  const win32::KernelHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process.valid())
    return {};
  // A path that does not fit in MAX_PATH characters makes the query fail, and the process is then
  // left without a name.
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &length))
    return {};
  path.resize(length);
  // For "C:\Apps\edit.exe" the last backslash is at 7, so the name starts at 8. Without a
  // backslash npos + 1 wraps to 0 and the whole text is kept.
  return win32::from_wide(std::wstring_view(path).substr(path.find_last_of(L'\\') + 1));
}

std::string program_name(const RM_PROCESS_INFO& process) {
  const std::wstring_view name(process.strAppName);
  return name.empty() ? image_name(process.Process.dwProcessId) : win32::from_wide(name);
}

}  // namespace

FileRefusal refusal_of(const std::error_code& error) {
  // The codes below mean something only in the system category: 5 is ERROR_ACCESS_DENIED there,
  // but an errno value in the generic one.
  if (error.category() != std::system_category())
    return FileRefusal::Other;
  switch (static_cast<DWORD>(error.value())) {
    case ERROR_SHARING_VIOLATION:
      return FileRefusal::Sharing;
    case ERROR_LOCK_VIOLATION:
      return FileRefusal::Lock;
    case ERROR_ACCESS_DENIED:
      return FileRefusal::AccessDenied;
    default:
      return FileRefusal::Other;
  }
}

// An empty result covers failure as well as "nobody holds them", so callers cannot tell the two
// apart.
std::vector<std::string> programs_holding(std::span<const Path> files) {
  const RestartManager manager;
  if (!manager.available() || files.empty())
    return {};
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (manager.start(&session, 0, key) != ERROR_SUCCESS)
    return {};
  std::vector<std::wstring> paths;
  for (const Path& file : files)
    paths.push_back(file_system_path(file).native());
  // Filled in a second loop, once paths has stopped growing: a reallocation would move the strings
  // and leave these pointers dangling.
  std::vector<LPCWSTR> names;
  for (const std::wstring& path : paths)
    names.push_back(path.c_str());
  std::vector<std::string> programs;
  if (manager.register_resources(session, static_cast<UINT>(names.size()), names.data(), 0, nullptr,
                                 0, nullptr) == ERROR_SUCCESS) {
    for (const RM_PROCESS_INFO& process :
         affected_processes(manager, session).value_or(std::vector<RM_PROCESS_INFO>{})) {
      // The installer itself holds neither file by now; a lagging list would name it.
      if (process.Process.dwProcessId == GetCurrentProcessId())
        continue;
      std::string name = program_name(process);
      // Several processes of one program give a single entry, and a process whose name could not
      // be found is dropped.
      if (!name.empty() && std::ranges::find(programs, name) == programs.end())
        programs.push_back(std::move(name));
    }
  }
  // Reached whether or not the registration succeeded, so a started session is closed on both
  // paths.
  manager.end(session);
  return programs;
}

}  // namespace korvalis::platform
