// Tests build their paths with std::filesystem; the core takes platform::Path, which is that
// same type on POSIX and the core's own on Windows. One explicit step between the two, for tests
// only: the core itself has no conversion, so std::filesystem cannot slip back into it.
#pragma once

#include <filesystem>

#include "core/platform/path.hpp"

namespace korvalis::testing {

inline platform::Path core_path(const std::filesystem::path& path) {
  return platform::Path(path.native());
}

inline std::filesystem::path std_path(const platform::Path& path) {
  return std::filesystem::path(path.native());
}

}  // namespace korvalis::testing
