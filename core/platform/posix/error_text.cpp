// Error descriptions on POSIX: the C library's, whatever the locale's encoding made of them.
#include "core/platform/error_text.hpp"

#include "core/platform/unicode.hpp"

namespace korvalis::platform {

std::string error_text(const std::error_code& error) {
  try {
    return sanitize_utf8(error.message());
  } catch (...) {
    return "error " + std::to_string(error.value());
  }
}

}  // namespace korvalis::platform
