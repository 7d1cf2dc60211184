// Emptying an installation folder, or deleting only what an installation put there.
#pragma once

#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"

namespace korvalis::system {

// Deletes every direct entry of `folder` except the uninstaller's own: the one whose name,
// lower-cased, is exactly "uninstall.exe", whether file or folder. The failure is what stayed,
// as platform::delete_tree gives it.
platform::FileOutcome empty_installation_folder(const platform::Path& folder);

// Deletes only the entries an installation writes into `folder`, keeping everything else.
platform::FileOutcome delete_installed_entries(const platform::Path& folder);

}  // namespace korvalis::system
