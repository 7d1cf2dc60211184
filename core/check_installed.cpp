// check_installed: the launcher path exists, and "resources" is a folder (links followed).
#include "core/check_installed.hpp"

#include <filesystem>

#include "core/install/layout.hpp"
#include "core/platform/paths.hpp"

namespace korvalis {

bool check_installed(const std::string& target_path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto launcher =
      platform::path_from_utf8(platform::join_path(target_path, install::kLauncherFileName));
  if (!fs::exists(launcher, error))
    return false;
  const auto resources =
      platform::path_from_utf8(platform::join_path(target_path, install::kResourcesFolderName));
  return fs::is_directory(resources, error);
}

}  // namespace korvalis
