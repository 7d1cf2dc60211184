// Folder creation on POSIX: std::filesystem reports errno, which is the system's own error here.
#include "core/platform/folder_creation.hpp"

namespace korvalis::platform {

std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(error);
  return {};
}

}  // namespace korvalis::platform
