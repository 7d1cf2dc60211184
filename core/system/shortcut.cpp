// Desktop shortcut (placeholder until the shortcut lands).
#include "core/system/shortcut.hpp"

namespace korvalis::system {

std::expected<void, std::string> create_shortcut(const std::string&) {
  return std::unexpected(std::string("create_shortcut is not available in this build yet"));
}

}  // namespace korvalis::system
