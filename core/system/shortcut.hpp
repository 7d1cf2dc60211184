// The desktop shortcut "KORVALIS.lnk", made and removed by hidden PowerShell scripts.
#pragma once

#include <expected>
#include <string>

namespace korvalis::system {

// Starts the script that makes the shortcut to the launcher in `target_path`; the error is the
// text of a failed PowerShell start.
std::expected<void, std::string> create_shortcut(const std::string& target_path);

}  // namespace korvalis::system
