// The system from uname, without the node name, which is often the user's own.
#include <sys/utsname.h>

#include "core/platform/system_description.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::platform {

std::string system_description() {
  utsname name{};
  if (uname(&name) != 0)
    return "unknown system";
  return sanitize_utf8(std::string(name.sysname) + " " + name.release + " " + name.machine);
}

}  // namespace korvalis::platform
