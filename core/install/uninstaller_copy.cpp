// The uninstaller copy, guarded against copying a file onto itself.
#include "core/install/uninstaller_copy.hpp"

#include <filesystem>

#include "core/install/layout.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {

void copy_running_executable(const std::string& install_folder) {
  const auto running = platform::executable_path();
  if (!running)
    return;
  const auto source = platform::path_from_utf8(*running);
  const auto target =
      platform::path_from_utf8(platform::join_path(install_folder, kUninstallerFileName));
  std::error_code error;
  // Opening the target for writing would truncate the very program that runs.
  if (std::filesystem::equivalent(source, target, error))
    return;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing,
                             error);
}

}  // namespace korvalis::install
