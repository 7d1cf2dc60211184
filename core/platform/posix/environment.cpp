// Environment variables through getenv; values are sanitised to UTF-8.
#include <cstdlib>

#include "core/platform/environment.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr)
    return std::nullopt;
  return sanitize_utf8(value);
}

}  // namespace korvalis::platform
