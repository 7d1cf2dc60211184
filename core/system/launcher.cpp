// Launcher start: hands the launcher to the system's "open", in the installation folder.
#include "core/system/launcher.hpp"

#include <filesystem>

#include "core/install/layout.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"

namespace korvalis::system {

void launch_app(const std::string& target_path) {
  const std::string launcher = platform::join_path(target_path, install::kLauncherFileName);
  std::error_code error;
  if (!std::filesystem::exists(platform::path_from_utf8(launcher), error))
    return;
  (void)platform::open_with_system(launcher, target_path);
}

}  // namespace korvalis::system
