// Finds the installed WebView2 runtime the documented way and starts an environment from it,
// without the SDK's loader library (an MSVC library that mingw cannot link).
#pragma once

#include <expected>
#include <string>

#include "core/platform/path.hpp"
#include "core/shell/webview2/com.hpp"

namespace korvalis::shell::webview2 {

struct Runtime {
  platform::Path folder;  // holds EBWebView\x64\EmbeddedBrowserWebView.dll
  bool fixed_version;     // chosen by the browser-folder variable, not by registration
};

// The folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (a relative one counts from the
// executable's folder), else the version folder registered per machine, else per user; an error
// text when there is none with the runtime's library in it.
std::expected<Runtime, std::string> find_runtime();

using EnvironmentCompleted = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;

// Why no environment was asked for: the step that failed, its code as the user is told it, and
// the text for the standard error stream.
struct LoaderError {
  enum class Step { library, entry_point, request } step;
  HRESULT code;
  std::string text;
};

// Loads the runtime's library and asks it for an environment whose browser gets
// `browser_arguments` too; `completed` is called later on this thread's message loop (or at once)
// with the result.
std::expected<void, LoaderError> create_environment(const Runtime& runtime,
                                                    const std::wstring& user_data_folder,
                                                    const std::wstring& browser_arguments,
                                                    const EnvironmentCompleted& completed);

}  // namespace korvalis::shell::webview2
