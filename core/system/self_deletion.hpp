// The uninstaller's delayed deletion of its own file, and of its folder after a full removal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/system/removal.hpp"

namespace korvalis::system {

// The script that waits three seconds for the process to end, then deletes `executable_path`
// and, when given, `folder` with everything in it.
std::string self_deletion_script(std::string_view executable_path,
                                 const std::optional<std::string>& folder);

// Where the script runs: a folder it never deletes ("C:\" on Windows).
std::string self_deletion_working_folder();

// Starts the script for the running executable. Its folder goes too only when `removal` emptied
// that very folder as a dedicated installation folder. Failures are ignored.
void start_self_deletion(const RemovalOutcome& removal);

}  // namespace korvalis::system
