// Desktop shortcut scripts: WScript.Shell writes the .lnk; the Desktop is resolved by PowerShell.
#include "core/system/shortcut.hpp"

#include "core/install/layout.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/hidden_script.hpp"

namespace korvalis::system {
namespace {

// -LiteralPath: the Desktop's path is the user's own (C:\Users\NAME\Desktop), and -Path would
// take brackets in it as a wildcard pattern that does not match the folder itself.
constexpr std::string_view kRemoveShortcutScript =
    "Remove-Item -LiteralPath \"$([Environment]::GetFolderPath('Desktop'))\\KORVALIS.lnk\" "
    "-Force -ErrorAction SilentlyContinue";

}  // namespace

std::string create_shortcut_script(std::string_view target_path,
                                   const std::optional<std::string>& executable_path,
                                   platform::PathStyle style) {
  const std::string launcher = platform::join_path(target_path, install::kLauncherFileName, style);
  const std::string icon_source = executable_path.value_or(launcher);
  return "$shortcut = (New-Object -COM WScript.Shell).CreateShortcut("
         "[Environment]::GetFolderPath('Desktop') + '\\KORVALIS.lnk'); "
         "$shortcut.TargetPath = " +
         platform::single_quoted_literal(launcher) +
         "; $shortcut.WorkingDirectory = " + platform::single_quoted_literal(target_path) +
         "; $shortcut.IconLocation = " + platform::single_quoted_literal(icon_source + ",0") +
         "; $shortcut.Save()";
}

std::string_view remove_shortcut_script() {
  return kRemoveShortcutScript;
}

std::expected<void, std::string> create_shortcut(const std::string& target_path) {
  const auto executable = platform::executable_path();
  const std::optional<std::string> icon_source =
      executable ? std::optional(*executable) : std::nullopt;
  return platform::start_hidden_script(create_shortcut_script(target_path, icon_source));
}

void remove_desktop_shortcut() {
  (void)platform::start_hidden_script(std::string(kRemoveShortcutScript));
}

}  // namespace korvalis::system
