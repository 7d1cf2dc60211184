// Deleting what a removal deletes, without ever following a link out of the folder.
#pragma once

#include <filesystem>

namespace korvalis::system {

// Deletes `path`: a directory with everything in it, anything else (a link included) as itself;
// links are removed, never followed, and read-only entries are deleted too. Whatever cannot be
// deleted stays; the rest goes on.
void delete_tree(const std::filesystem::path& path);

// Deletes every direct entry of `folder` except the uninstaller's own: the one whose name,
// lower-cased, is exactly "uninstall.exe", whether file or folder.
void empty_installation_folder(const std::filesystem::path& folder);

// Deletes only the entries an installation writes into `folder`, keeping everything else.
void delete_installed_entries(const std::filesystem::path& folder);

}  // namespace korvalis::system
