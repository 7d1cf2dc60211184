// Whether a folder holds an installed launcher: its executable and its resource folder.
#pragma once

#include <string>

namespace korvalis {

bool check_installed(const std::string& target_path);

}  // namespace korvalis
