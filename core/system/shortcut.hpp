// The desktop shortcut "KORVALIS.lnk", made and removed by hidden PowerShell scripts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/paths.hpp"

namespace korvalis::system {

// The one-line script that writes the shortcut to the launcher in `target_path`, its icon taken
// from `executable_path` when known, else from the launcher itself.
std::string create_shortcut_script(std::string_view target_path,
                                   const std::optional<std::string>& executable_path,
                                   platform::PathStyle style = platform::kNativePathStyle);

// The fixed script that deletes the shortcut, silently when it is not there.
std::string_view remove_shortcut_script();

// Starts the script that makes the shortcut to the launcher in `target_path`; the error is the
// text of a failed PowerShell start.
std::expected<void, std::string> create_shortcut(const std::string& target_path);

// Starts the shortcut's removal without waiting for it; failures are ignored.
void remove_desktop_shortcut();

}  // namespace korvalis::system
