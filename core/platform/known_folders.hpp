// The user's and the system's well-known folders: those a removal must never empty, and those
// the product itself uses.
#pragma once

#include <optional>
#include <vector>

#include "core/platform/path.hpp"

namespace korvalis::platform {

// The user's home (profile) folder; the user's Desktop, Documents, Downloads, Pictures, Music and
// Videos folders; the roaming and local application-data folders; the system's own folders (on
// Windows the Windows folder and the Program Files folders). Entries are as the system names
// them, not canonicalised; folders that cannot be determined are left out.
std::vector<Path> protected_folders();

// The folder the system's own programs live in: the Windows system folder, "/" elsewhere.
Path system_folder();

// The folder for temporary files: TMP, TEMP or the system's own (GetTempPathW on Windows,
// TMPDIR or /tmp elsewhere). Empty when it cannot be determined.
Path temporary_folder();

// The user's local application-data folder, where the web view keeps the product's data (under
// the application's identifier). None off Windows: the Linux shell keeps no such folder.
std::optional<Path> local_app_data_folder();

}  // namespace korvalis::platform
