// Creating a folder with its missing parents, with the error of the step that failed.
#pragma once

#include <expected>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform {

// Succeeds when the folder exists afterwards (also when it did before). The error is the system's
// own for the creation that failed (on Windows a Win32 error, for error_text).
std::expected<void, std::error_code> create_folders(const Path& folder);

}  // namespace korvalis::platform
