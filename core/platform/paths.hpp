// Install-folder paths as text: joining by the platform's rules and conversion to file-system
// paths.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/path.hpp"

namespace korvalis::platform {

enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// Appends `name` to `folder` with one separator, unless the folder is empty, already ends with
// a separator, or (Windows) is a bare drive such as "C:".
std::string join_path(std::string_view folder, std::string_view name,
                      PathStyle style = kNativePathStyle);

// The folder offered when nothing else is known: "C:\Games\KORVALIS" on Windows,
// $HOME/Games/KORVALIS elsewhere.
std::string default_install_dir();

// UTF-8 text to a file-system path and back, independent of the system's code page.
Path path_from_utf8(std::string_view text);
std::string path_to_utf8(const Path& path);

}  // namespace korvalis::platform
