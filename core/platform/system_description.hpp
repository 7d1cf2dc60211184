// Which system the process runs on, for the support log: its name, version and build, nothing
// that names the machine or its user.
#pragma once

#include <string>

namespace korvalis::platform {

// "Windows 10.0.19045.3803 x64" on Windows; the kernel's name, release and machine elsewhere.
std::string system_description();

}  // namespace korvalis::platform
