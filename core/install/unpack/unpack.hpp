// Unpacking the downloaded bundle into the install folder, and the check of the launcher.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"

namespace korvalis::install {

// Writes the launcher and every resource of the bundle below `install_folder`, entry by entry,
// and says whether the launcher was among them; stops at the first error. Nothing is written
// when the volume has too little room; a file another program holds is waited for as `waits`
// says.
std::expected<bool, std::string> unpack_bundle(std::span<const char> bundle,
                                               const platform::Path& install_folder,
                                               const platform::HeldFileWaits& waits = {});

// Makes sure that a launcher was unpacked and that it begins like an executable ("MZ").
std::expected<void, std::string> check_unpacked_launcher(bool launcher_found,
                                                         const platform::Path& install_folder);

}  // namespace korvalis::install
