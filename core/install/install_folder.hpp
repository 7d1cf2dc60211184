// Preparing the install folder: creating it when missing and deleting old leftovers.
#pragma once

#include <expected>
#include <string>

#include "core/platform/path.hpp"

namespace korvalis::install {

// Creates the folder with every missing parent unless something already exists there; the
// error is the system's description alone.
std::expected<void, std::string> ensure_install_folder(const platform::Path& install_folder);

// Deletes log4j2_debug.xml, launcher.cjs and the game-mods folder, ignoring every failure.
void delete_leftovers(const platform::Path& install_folder);

}  // namespace korvalis::install
