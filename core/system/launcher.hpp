// Starting the installed launcher with the system's "open".
#pragma once

#include <string>

namespace korvalis::system {

// Opens the launcher in `target_path` with the installation folder as its working folder, if
// anything exists at the launcher path (links followed); never fails.
void launch_app(const std::string& target_path);

}  // namespace korvalis::system
