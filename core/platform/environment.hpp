// Environment variables of the process, as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalis::platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace korvalis::platform
