// Emptying an installation folder, or deleting only what an installation put there.
#pragma once

#include "core/platform/path.hpp"

namespace korvalis::system {

// Deletes every direct entry of `folder` except the uninstaller's own: the one whose name,
// lower-cased, is exactly "uninstall.exe", whether file or folder.
void empty_installation_folder(const platform::Path& folder);

// Deletes only the entries an installation writes into `folder`, keeping everything else.
void delete_installed_entries(const platform::Path& folder);

}  // namespace korvalis::system
