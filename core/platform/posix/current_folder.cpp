// The current folder on POSIX through std::filesystem.
#include "core/platform/current_folder.hpp"

namespace korvalis::platform {

// Calls the error-code overloads of std::filesystem::current_path, so a failed query or change is
// returned, not thrown; the folder belongs to the whole process, hence to all its threads.
std::expected<Path, std::error_code> current_folder() {
  std::error_code error;
  Path folder = std::filesystem::current_path(error);
  if (error)
    return std::unexpected(error);
  return folder;
}

std::expected<void, std::error_code> change_current_folder(const Path& folder) {
  std::error_code error;
  std::filesystem::current_path(folder, error);
  if (error)
    return std::unexpected(error);
  return {};
}

}  // namespace korvalis::platform
