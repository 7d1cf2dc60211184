// The process's current folder, read and changed through the system's own calls.
#pragma once

#include <expected>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform {

std::expected<Path, std::error_code> current_folder();

std::expected<void, std::error_code> change_current_folder(const Path& folder);

}  // namespace korvalis::platform
