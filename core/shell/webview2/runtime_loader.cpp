// The runtime's registration, its library and its environment entry point.
#include "core/shell/webview2/runtime_loader.hpp"

#include <array>
#include <optional>

#include "core/platform/environment.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/environment_options.hpp"

namespace korvalis::shell::webview2 {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kClientStateKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* kFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The runtime's own entry point behind the SDK loader's CreateCoreWebView2EnvironmentWithOptions.
using CreateEnvironmentFunction = HRESULT STDMETHODCALLTYPE(
    bool use_custom_loader, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);
constexpr int kInstalledRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

fs::path client_library(const fs::path& folder) {
  return folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

// The registered folder; the per-machine key lives in the 32-bit view of the registry.
std::optional<fs::path> registered_folder(HKEY root) {
  std::array<wchar_t, MAX_PATH * 2> buffer{};
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  const DWORD view = root == HKEY_LOCAL_MACHINE ? RRF_SUBKEY_WOW6432KEY : 0;
  if (RegGetValueW(root, kClientStateKey, L"EBWebView", RRF_RT_REG_SZ | view, nullptr,
                   buffer.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  fs::path folder(buffer.data());
  if (folder.empty())
    return std::nullopt;
  return folder;
}

bool holds_runtime(const fs::path& folder) {
  const DWORD attributes = GetFileAttributesW(client_library(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::expected<Runtime, std::string> find_runtime() {
  if (const auto chosen = platform::environment_variable(kFolderVariable);
      chosen && !chosen->empty()) {
    const fs::path folder(platform::win32::to_wide(*chosen));
    if (holds_runtime(folder))
      return Runtime{folder, true};
    return std::unexpected("no WebView2 runtime in " + std::string(kFolderVariable) + " (" +
                           *chosen + ")");
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (const auto folder = registered_folder(root); folder && holds_runtime(*folder))
      return Runtime{*folder, false};
  }
  return std::unexpected(std::string("the WebView2 runtime is not installed"));
}

std::expected<void, std::string> create_environment(const Runtime& runtime,
                                                    const std::wstring& user_data_folder,
                                                    const EnvironmentCompleted& completed) {
  const fs::path library = client_library(runtime.folder);
  // Its own folder first: the runtime's library brings its neighbours.
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return std::unexpected("cannot load " + platform::win32::from_wide(library.native()) +
                           " (error " + std::to_string(GetLastError()) + ")");
  }
  auto* create = reinterpret_cast<CreateEnvironmentFunction*>(reinterpret_cast<void*>(
      GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr)
    return std::unexpected(std::string("the WebView2 runtime has no environment entry point"));
  const Com<ICoreWebView2EnvironmentOptions> options = make_environment_options();
  const HRESULT started =
      create(true, runtime.fixed_version ? kFixedVersionRuntime : kInstalledRuntime,
             user_data_folder.c_str(), options.get(), completed.get());
  if (FAILED(started))
    return std::unexpected("the WebView2 environment failed to start (" + hresult_text(started) +
                           ")");
  return {};
}

}  // namespace korvalis::shell::webview2
