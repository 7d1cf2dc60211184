// Launcher start: hands the launcher to the system's "open", in the installation folder.
#include "core/system/launcher.hpp"

#include "core/install/layout.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"

namespace korvalis::system {

void launch_app(const std::string& target_path) {
  const std::string launcher = platform::join_path(target_path, install::kLauncherFileName);
  if (!platform::leads_to_entry(platform::path_from_utf8(launcher)))
    return;
  (void)platform::open_with_system(launcher, target_path);
}

}  // namespace korvalis::system
