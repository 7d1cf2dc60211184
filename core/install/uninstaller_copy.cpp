// The uninstaller copy, guarded against copying a file onto itself.
#include "core/install/uninstaller_copy.hpp"

#include "core/install/layout.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {

void copy_running_executable(const platform::Path& install_folder,
                             const platform::HeldFileWaits& waits) {
  const auto running = platform::executable_path();
  if (!running)
    return;
  const auto source = platform::path_from_utf8(*running);
  const auto target = install_folder / platform::path_from_utf8(kUninstallerFileName);
  // Opening the target for writing would truncate the very program that runs.
  if (platform::same_file(source, target))
    return;
  (void)platform::copy_file_patiently(source, target, waits);
}

}  // namespace korvalis::install
