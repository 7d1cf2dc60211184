// Copying the running program into the install folder as its uninstaller.
#pragma once

#include "core/platform/path.hpp"

namespace korvalis::install {

// Copies the running executable to uninstall.exe in the folder, replacing an older one. Every
// failure is ignored, and a program running from that very file leaves it untouched.
void copy_running_executable(const platform::Path& install_folder);

}  // namespace korvalis::install
