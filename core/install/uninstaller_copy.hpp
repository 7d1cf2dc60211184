// Copying the running program into the install folder as its uninstaller.
#pragma once

#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"

namespace korvalis::install {

// Copies the running executable to uninstall.exe in the folder, replacing an older one, and
// waits as `waits` says while another program holds it. Every failure is ignored, and a program
// running from that very file leaves it untouched.
void copy_running_executable(const platform::Path& install_folder,
                             const platform::HeldFileWaits& waits = {});

}  // namespace korvalis::install
