// A stand-in for the WebView2 runtime's Evergreen bootstrapper: records how it was started
// (a line of its arguments in KORVALIS_STANDIN_BOOTSTRAPPER_RECORD) and, started with
// "/silent /install", installs the runtime of the folder KORVALIS_STANDIN_BOOTSTRAPPER_RUNTIME
// names as the updater does for a user without administrator rights: the version folder under
// the local application data, registered under the current user's EdgeUpdate client key.
#include <windows.h>
// After <windows.h>, which it builds on.
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kVersion = L"131.0.2903.112";
constexpr const wchar_t* kClientKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096]{};
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

void record(int argc, wchar_t** argv) {
  const std::wstring file = variable(L"KORVALIS_STANDIN_BOOTSTRAPPER_RECORD");
  if (file.empty())
    return;
  std::wofstream out(fs::path(file), std::ios::app | std::ios::binary);
  for (int index = 1; index < argc; ++index)
    out << (index > 1 ? L" " : L"") << argv[index];
  out << L"\n";
}

bool set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

int install() {
  const fs::path source = fs::path(variable(L"KORVALIS_STANDIN_BOOTSTRAPPER_RUNTIME")) /
                          L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
    return 3;
  const fs::path application = fs::path(local) / L"Microsoft" / L"EdgeWebView" / L"Application";
  CoTaskMemFree(local);
  const fs::path library =
      application / kVersion / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  std::error_code error;
  fs::create_directories(library.parent_path(), error);
  if (error || !fs::copy_file(source, library, fs::copy_options::overwrite_existing, error))
    return 4;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 5;
  const bool written = set_text(key, L"pv", kVersion) &&
                       set_text(key, L"name", L"Microsoft Edge WebView2 Runtime") &&
                       set_text(key, L"location", application.native());
  RegCloseKey(key);
  return written ? 0 : 5;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  record(argc, argv);
  if (argc == 3 && std::wstring(argv[1]) == L"/silent" && std::wstring(argv[2]) == L"/install")
    return install();
  return 2;
}
