// The system's description of a failure, for texts the user reads.
#pragma once

#include <string>
#include <system_error>

namespace korvalis::platform {

// Always valid UTF-8 and never throws. On Windows a system error is worded by FormatMessageW in
// the user's language; on POSIX by the C library.
std::string error_text(const std::error_code& error);

}  // namespace korvalis::platform
