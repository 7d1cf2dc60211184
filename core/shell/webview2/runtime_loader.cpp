// The runtime's registration, its library and its environment entry point.
#include "core/shell/webview2/runtime_loader.hpp"
// After <windows.h>, which the one above brings.
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <optional>

#include "core/platform/environment.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/environment_options.hpp"

namespace korvalis::shell::webview2 {
namespace {

constexpr const wchar_t* kClientsKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* kFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// What the updater leaves in `pv` once it has removed the runtime.
constexpr std::wstring_view kRemovedVersion = L"0.0.0.0";

// One place the updater registers the runtime, and where it installs it when the registration
// names no location.
struct Registration {
  HKEY root;
  DWORD view;
  const KNOWNFOLDERID* default_base;
};

// Per machine before per user, as the runtime's own loader looks: a machine-wide runtime is kept
// up to date by the system's updater, a per-user one only while that user logs on. The 64-bit
// installer registers per machine in the 32-bit view (WOW6432Node).
const std::array<Registration, 3> kRegistrations{{
    {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY, &FOLDERID_ProgramFilesX86},
    {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6464KEY, &FOLDERID_ProgramFilesX86},
    {HKEY_CURRENT_USER, 0, &FOLDERID_LocalAppData},
}};

// The runtime's own entry point behind the SDK loader's CreateCoreWebView2EnvironmentWithOptions.
using CreateEnvironmentFunction = HRESULT STDMETHODCALLTYPE(
    bool use_custom_loader, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);
constexpr int kInstalledRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

platform::Path client_library(const platform::Path& folder) {
  return folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::optional<std::wstring> registry_text(const Registration& registration, const wchar_t* name) {
  std::array<wchar_t, MAX_PATH * 2> buffer{};
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(registration.root, kClientsKey, name, RRF_RT_REG_SZ | registration.view, nullptr,
                   buffer.data(), &bytes) != ERROR_SUCCESS ||
      buffer[0] == L'\0') {
    return std::nullopt;
  }
  return std::wstring(buffer.data());
}

std::optional<platform::Path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::optional<platform::Path> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr)
    folder = platform::Path(path);
  CoTaskMemFree(path);
  return folder;
}

// The version folder a registration names: its location (or the updater's default one) joined
// with its version.
std::optional<platform::Path> registered_folder(const Registration& registration) {
  const auto version = registry_text(registration, L"pv");
  if (!version || *version == kRemovedVersion)
    return std::nullopt;
  std::optional<platform::Path> location;
  if (const auto named = registry_text(registration, L"location"))
    location = platform::Path(*named);
  else if (const auto base = known_folder(*registration.default_base))
    location = *base / L"Microsoft" / L"EdgeWebView" / L"Application";
  if (!location)
    return std::nullopt;
  return *location / *version;
}

bool holds_runtime(const platform::Path& folder) {
  const DWORD attributes = GetFileAttributesW(client_library(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A relative value counts from the executable's folder, not from the current one.
platform::Path chosen_folder(const std::string& value) {
  const platform::Path folder(platform::win32::to_wide(value));
  if (folder.is_absolute())
    return folder;
  const auto executable = platform::executable_path();
  if (!executable)
    return folder;
  return platform::path_from_utf8(*executable).parent_path() / folder;
}

}  // namespace

std::expected<Runtime, std::string> find_runtime() {
  if (const auto chosen = platform::environment_variable(kFolderVariable);
      chosen && !chosen->empty()) {
    const platform::Path folder = chosen_folder(*chosen);
    if (holds_runtime(folder))
      return Runtime{folder, true};
    return std::unexpected("no WebView2 runtime in " + std::string(kFolderVariable) + " (" +
                           *chosen + ")");
  }
  // A registration whose version folder is gone (an update half done) gives way to the next.
  for (const Registration& registration : kRegistrations) {
    if (const auto folder = registered_folder(registration); folder && holds_runtime(*folder))
      return Runtime{*folder, false};
  }
  return std::unexpected(std::string("the WebView2 runtime is not installed"));
}

std::expected<void, LoaderError> create_environment(const Runtime& runtime,
                                                    const std::wstring& user_data_folder,
                                                    const std::wstring& browser_arguments,
                                                    const EnvironmentCompleted& completed) {
  const platform::Path library = client_library(runtime.folder);
  // Its own folder first: the runtime's library brings its neighbours.
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    return std::unexpected(LoaderError{LoaderError::Step::library, HRESULT_FROM_WIN32(error),
                                       "cannot load " +
                                           platform::win32::from_wide(library.native()) +
                                           " (error " + std::to_string(error) + ")"});
  }
  auto* create = reinterpret_cast<CreateEnvironmentFunction*>(reinterpret_cast<void*>(
      GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr)
    return std::unexpected(LoaderError{LoaderError::Step::entry_point,
                                       HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                                       "the WebView2 runtime has no environment entry point"});
  const Com<ICoreWebView2EnvironmentOptions> options = make_environment_options(browser_arguments);
  const HRESULT started =
      create(true, runtime.fixed_version ? kFixedVersionRuntime : kInstalledRuntime,
             user_data_folder.c_str(), options.get(), completed.get());
  if (FAILED(started))
    return std::unexpected(
        LoaderError{LoaderError::Step::request, started,
                    "the WebView2 environment failed to start (" + hresult_text(started) + ")"});
  return {};
}

}  // namespace korvalis::shell::webview2
