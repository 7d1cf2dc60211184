// The names of the installed layout inside an installation folder.
#pragma once

#include <string_view>

namespace korvalis::install {

inline constexpr std::string_view kLauncherFileName = "korvalis_launcher.exe";
inline constexpr std::string_view kResourcesFolderName = "resources";
inline constexpr std::string_view kUninstallerFileName = "uninstall.exe";

// What older launcher versions left in the folder; every installation deletes them first.
inline constexpr std::string_view kLeftoverDebugConfigFileName = "log4j2_debug.xml";
inline constexpr std::string_view kLeftoverScriptFileName = "launcher.cjs";
inline constexpr std::string_view kLeftoverModsFolderName = "game-mods";

}  // namespace korvalis::install
