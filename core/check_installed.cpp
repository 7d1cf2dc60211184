// check_installed: the launcher path exists, and "resources" is a folder (links followed).
#include "core/check_installed.hpp"

#include "core/install/layout.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/paths.hpp"

namespace korvalis {

bool check_installed(const std::string& target_path) {
  const auto launcher =
      platform::path_from_utf8(platform::join_path(target_path, install::kLauncherFileName));
  if (!platform::leads_to_entry(launcher))
    return false;
  const auto resources =
      platform::path_from_utf8(platform::join_path(target_path, install::kResourcesFolderName));
  return platform::leads_to_directory(resources);
}

}  // namespace korvalis
