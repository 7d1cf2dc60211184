// Launcher start (placeholder until the launcher start lands).
#include "core/system/launcher.hpp"

namespace korvalis::system {

void launch_app(const std::string&) {}

}  // namespace korvalis::system
