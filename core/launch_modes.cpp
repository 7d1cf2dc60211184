// Launch modes, read afresh from the executable path and the argument list at every query.
#include "core/launch_modes.hpp"

#include <algorithm>

#include "core/platform/executable.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/text_case.hpp"

namespace korvalis {
namespace {

constexpr std::string_view kUninstallWord = "uninstall";
constexpr std::string_view kSilentSwitch = "/S";
constexpr std::string_view kInstallDirOption = "--install-dir";
constexpr std::string_view kLogSwitch = "/LOG";

bool is_separator(char c) {
  return c == '/' || (platform::kNativePathStyle == platform::PathStyle::Windows && c == '\\');
}

// Position of the separator before the last component, or npos.
std::size_t last_separator(std::string_view path) {
  const auto it = std::find_if(path.rbegin(), path.rend(), is_separator);
  // The reverse distance counts one past the match: in "/a/b" it is 3, so the index is 2.
  return it == path.rend() ? std::string_view::npos
                           : static_cast<std::size_t>(path.rend() - it) - 1;
}

bool is_drive(std::string_view folder) {
  return platform::kNativePathStyle == platform::PathStyle::Windows && folder.size() == 2 &&
         folder[1] == ':';
}

}  // namespace

bool is_uninstaller_path(std::string_view executable_path) {
  const std::size_t separator = last_separator(executable_path);
  const std::string_view file_name =
      separator == std::string_view::npos ? executable_path : executable_path.substr(separator + 1);
  if (file_name.empty())
    return false;
  // The word may stand anywhere in the name and in any letter case, so "MyUninstaller.exe"
  // matches.
  return platform::to_lower_full(file_name).find(kUninstallWord) != std::string::npos;
}

bool has_silent_switch(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    // Upper-casing the argument lets "/s" match too; the whole argument must be equal.
    return platform::to_upper_full(argument) == kSilentSwitch;
  });
}

std::optional<std::string> install_dir_from_arguments(std::span<const std::string> arguments) {
  const auto option = std::find(arguments.begin(), arguments.end(), kInstallDirOption);
  // An option in last place has no value to read. The match is case-sensitive and the first
  // occurrence decides.
  if (option == arguments.end() || option + 1 == arguments.end())
    return std::nullopt;
  return *(option + 1);
}

std::string folder_of_executable(const std::expected<std::string, std::error_code>& path) {
  if (!path)
    return platform::default_install_dir();
  const std::size_t separator = last_separator(*path);
  if (separator == std::string::npos)
    return platform::default_install_dir();
  std::string folder = path->substr(0, separator);
  // A run of separators before the file name leaves none behind.
  while (!folder.empty() && is_separator(folder.back()))
    folder.pop_back();
  // Roots keep their separator: "/" and, on Windows, "C:\".
  if (folder.empty())
    return path->substr(0, 1);
  // "C:\app.exe" leaves "C:", which on Windows means the drive's current folder, so the separator
  // at index 2 is put back.
  if (is_drive(folder))
    return folder + (*path)[folder.size()];
  return folder;
}

std::optional<LogSwitch> support_log_switch(std::span<const std::string> arguments) {
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument.size() < kLogSwitch.size() ||
        platform::to_upper_full(argument.substr(0, kLogSwitch.size())) != kLogSwitch)
      continue;
    const std::string_view rest = std::string_view(argument).substr(kLogSwitch.size());
    if (rest.empty() || rest == "=")
      return LogSwitch{};
    if (rest.front() == '=')
      return LogSwitch{std::string(rest.substr(1))};
  }
  return std::nullopt;
}

bool is_uninstaller() {
  const auto path = platform::executable_path();
  // A path that cannot be read counts as not the uninstaller.
  return path && is_uninstaller_path(*path);
}

bool is_silent_update() {
  return has_silent_switch(platform::process_arguments());
}

std::optional<std::string> get_install_dir_from_args() {
  return install_dir_from_arguments(platform::process_arguments());
}

std::string get_current_dir() {
  return folder_of_executable(platform::executable_path());
}

}  // namespace korvalis
