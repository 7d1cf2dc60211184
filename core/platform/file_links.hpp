// Links as entries of their own: a removal deletes a link, never what it points to.
#pragma once

#include <expected>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform {

// True for a symbolic link and, on Windows, for any reparse point (junctions and mount points
// too), whether or not its target exists. std::filesystem cannot tell: mingw's follows them.
bool is_link(const Path& path) noexcept;

// Removes the link itself, a read-only one too; its target, present or not, is not touched.
std::expected<void, std::error_code> remove_link(const Path& path);

}  // namespace korvalis::platform
