// The environment options object the runtime's entry point expects (the SDK's ready-made one
// needs WRL, which mingw lacks).
#pragma once

#include <string>

#include "core/shell/webview2/com.hpp"

namespace korvalis::shell::webview2 {

// Options with `browser_arguments` for the browser's command line (empty in a release build), the
// system's language, no single sign-on, and the SDK's runtime version as the oldest compatible
// one.
Com<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::wstring& browser_arguments);

}  // namespace korvalis::shell::webview2
