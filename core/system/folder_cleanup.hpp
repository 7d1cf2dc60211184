// Emptying an installation folder, or deleting only what an installation put there.
#pragma once

#include <filesystem>

namespace korvalis::system {

// Deletes every direct entry of `folder` except the uninstaller's own: the one whose name,
// lower-cased, is exactly "uninstall.exe", whether file or folder.
void empty_installation_folder(const std::filesystem::path& folder);

// Deletes only the entries an installation writes into `folder`, keeping everything else.
void delete_installed_entries(const std::filesystem::path& folder);

}  // namespace korvalis::system
