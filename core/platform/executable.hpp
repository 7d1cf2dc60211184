// The running executable's own path and the process's argument list, read afresh at each call.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace korvalis::platform {

// Full path of the running executable as UTF-8 (ill-formed sequences replaced by U+FFFD).
std::expected<std::string, std::error_code> executable_path();

// The process's arguments, the program first, as UTF-8 (ill-formed sequences replaced).
std::vector<std::string> process_arguments();

}  // namespace korvalis::platform
