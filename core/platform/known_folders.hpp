// The user's and the system's well-known folders, which a removal must never empty.
#pragma once

#include <filesystem>
#include <vector>

namespace korvalis::platform {

// The user's home (profile) folder; the user's Desktop, Documents, Downloads, Pictures, Music and
// Videos folders; the roaming and local application-data folders; the system's own folders (on
// Windows the Windows folder and the Program Files folders). Entries are as the system names
// them, not canonicalised; folders that cannot be determined are left out.
std::vector<std::filesystem::path> protected_folders();

}  // namespace korvalis::platform
