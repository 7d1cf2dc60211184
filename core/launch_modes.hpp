// The launch modes: uninstaller by file name, silent update by switch, and the folders they name.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace korvalis {

// Pure rules over an executable path (as text; ill-formed sequences already replaced) and an
// argument list (program first).
bool is_uninstaller_path(std::string_view executable_path);
bool has_silent_switch(std::span<const std::string> arguments);
std::optional<std::string> install_dir_from_arguments(std::span<const std::string> arguments);
std::string folder_of_executable(const std::expected<std::string, std::error_code>& path);

// The support log the arguments ask for: none without "/LOG"; for "/LOG" (or an empty
// "/LOG=") the default file, for "/LOG=FILE" that file. Letter case is ignored, as for "/S";
// the first such argument after the program counts.
struct LogSwitch {
  std::optional<std::string> file;
  bool operator==(const LogSwitch&) const = default;
};
std::optional<LogSwitch> support_log_switch(std::span<const std::string> arguments);

// The same rules over the running process, recomputed at every call.
bool is_uninstaller();
bool is_silent_update();
std::optional<std::string> get_install_dir_from_args();
std::string get_current_dir();

}  // namespace korvalis
