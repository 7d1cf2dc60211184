// The user's and the system's well-known folders: those a removal must never empty, and those
// the product itself uses.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace korvalis::platform {

// The user's home (profile) folder; the user's Desktop, Documents, Downloads, Pictures, Music and
// Videos folders; the roaming and local application-data folders; the system's own folders (on
// Windows the Windows folder and the Program Files folders). Entries are as the system names
// them, not canonicalised; folders that cannot be determined are left out.
std::vector<std::filesystem::path> protected_folders();

// The folder the system's own programs live in: the Windows system folder, "/" elsewhere.
std::filesystem::path system_folder();

// The user's local application-data folder, where the web view keeps the product's data (under
// the application's identifier). None off Windows: the Linux shell keeps no such folder.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace korvalis::platform
