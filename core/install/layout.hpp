// The names of the installed layout inside an installation folder.
#pragma once

#include <string_view>

namespace korvalis::install {

inline constexpr std::string_view kLauncherFileName = "korvalis_launcher.exe";
inline constexpr std::string_view kResourcesFolderName = "resources";
inline constexpr std::string_view kUninstallerFileName = "uninstall.exe";

}  // namespace korvalis::install
