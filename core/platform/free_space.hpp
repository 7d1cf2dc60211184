// The free space of the volume a folder is on, as the installation checks it before writing.
#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform {

// The bytes this user may still write on the volume that holds the existing `folder` (quotas
// and reserved blocks taken off).
std::expected<std::uint64_t, std::error_code> free_space(const Path& folder);

}  // namespace korvalis::platform
