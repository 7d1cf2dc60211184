// The uninstaller's delayed deletion of its own file, and of its folder after a full removal; and
// of the product's local data, which the web view holds until the process has ended.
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

// The script that waits for process `process_id` to end, then deletes `folder` with everything in
// it, trying again for up to half a minute while the web view's processes, which end after their
// host, still hold files in it.
std::string local_data_cleanup_script(unsigned long process_id, std::string_view folder);

// Starts that script for this process and `folder`, in a folder it never deletes. Failures are
// ignored.
void start_local_data_cleanup(std::string_view folder);

}  // namespace korvalis::system
