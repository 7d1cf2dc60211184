// Free space on POSIX: statvfs's blocks available to an unprivileged user.
#include <sys/statvfs.h>

#include <cerrno>

#include "core/platform/free_space.hpp"

namespace korvalis::platform {

std::expected<std::uint64_t, std::error_code> free_space(const Path& folder) {
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace korvalis::platform
