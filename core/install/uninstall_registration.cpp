// Builds the registration script from fixed texts and the quoted install folder, and starts it.
#include "core/install/uninstall_registration.hpp"

#include "core/install/layout.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/hidden_script.hpp"

namespace korvalis::install {
namespace {

constexpr std::string_view kUninstallKey =
    "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KORVALIS";

std::string set_value(std::string_view name, std::string_view quoted_value) {
  return "; Set-ItemProperty -Path $key -Name '" + std::string(name) + "' -Value " +
         std::string(quoted_value);
}

// Always a backslash, even after one: these are Windows registry values on every build.
std::string in_folder(std::string_view install_folder, std::string_view file_name) {
  return std::string(install_folder) + "\\" + std::string(file_name);
}

}  // namespace

std::string uninstall_registration_script(std::string_view install_folder) {
  const std::string icon = in_folder(install_folder, kLauncherFileName) + ",0";
  // Windows runs this value as a command line: a path with blanks left unquoted could start
  // a program planted higher up that path.
  const std::string uninstaller =
      platform::quote_command_line_argument(in_folder(install_folder, kUninstallerFileName));
  return "$key = '" + std::string(kUninstallKey) + "'; New-Item -Path $key -Force | Out-Null" +
         set_value("DisplayName", "'KORVALIS Launcher'") +
         set_value("DisplayIcon", platform::single_quoted_literal(icon)) +
         set_value("UninstallString", platform::single_quoted_literal(uninstaller)) +
         set_value("Publisher", "'KORVALIS'");
}

void register_uninstall_entry(const std::string& install_folder) {
  // Best effort: a missing entry must not stop the installation.
  (void)platform::start_hidden_script(uninstall_registration_script(install_folder));
}

}  // namespace korvalis::install
