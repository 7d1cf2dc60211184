// A path made absolute by the system's rules, as std::filesystem::absolute does on Windows.
#pragma once

#include <expected>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform::win32 {

// An absolute path comes back as it is; any other goes through GetFullPathNameW (the current
// folder of its drive, "." and "..", the separators). An empty path is an error.
std::expected<Path, std::error_code> absolute_path(const Path& path);

}  // namespace korvalis::platform::win32
