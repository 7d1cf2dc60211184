// The core's path type. POSIX keeps std::filesystem::path; Windows has its own over std::wstring,
// as mingw's std::filesystem brings its whole locale and stream machinery into the executable
// (a third of it). Core code uses only what both offer; the Windows build is the check.
#pragma once

#ifdef _WIN32
#include "core/platform/windows_path.hpp"
#else
#include <filesystem>
#endif

namespace korvalis::platform {

#ifdef _WIN32
using Path = WindowsPath;
#else
using Path = std::filesystem::path;
#endif

}  // namespace korvalis::platform
