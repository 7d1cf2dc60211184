// POSIX has no path length limit of the Windows kind: paths go to the system as they are.
#include "core/platform/long_path.hpp"

namespace korvalis::platform {

std::filesystem::path file_system_path(const std::filesystem::path& path) {
  return path;
}

}  // namespace korvalis::platform
