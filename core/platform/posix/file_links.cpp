// Links on POSIX: lstat sees the link itself, and unlink removes only the link.
#include "core/platform/file_links.hpp"

namespace korvalis::platform {

bool is_link(const std::filesystem::path& path) noexcept {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

std::expected<void, std::error_code> remove_link(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error)
    return std::unexpected(error);
  return {};
}

}  // namespace korvalis::platform
