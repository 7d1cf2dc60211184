// The folder the process was started in, kept apart from its current folder: the uninstaller
// moves away from its own folder, which it removes, while a relative path still counts from there.
#pragma once

#include <expected>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform {

// Makes the system folder the process's current folder, so that nothing started from now on
// (children, the web view's processes) holds the start folder as its own, and remembers the
// folder it left. Call once at start-up, before the process starts anything.
std::expected<void, std::error_code> leave_start_folder();

// `path` made absolute against the folder the process started in: the current folder, unless
// leave_start_folder moved away from it. An absolute or an empty path comes back unchanged.
Path from_start_folder(const Path& path);

}  // namespace korvalis::platform
