// The command table and the thin handlers that decode arguments and call the modules.
#include "core/command_table.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/check_installed.hpp"
#include "core/install/pipeline.hpp"
#include "core/launch_modes.hpp"
#include "core/logged_events.hpp"
#include "core/system/launcher.hpp"
#include "core/system/shortcut.hpp"

namespace korvalis {
namespace {

using nlohmann::json;

// Decodes targetPath for `Name` and runs `body` with it.
template <typename Body>
CommandResult with_target_path(std::string_view name, const json& arguments, Body&& body) {
  // The name only serves the error text. A failed decode returns before the body runs, so a
  // handler's lambda is never called without a string; an empty string does reach it.
  auto target_path = decode_target_path(name, arguments);
  if (!target_path)
    return std::unexpected(target_path.error());
  return body(*target_path);
}

CommandResult is_uninstaller_command(CommandContext&, const json&) {
  return is_uninstaller();
}

CommandResult is_silent_update_command(CommandContext&, const json&) {
  return is_silent_update();
}

CommandResult get_current_dir_command(CommandContext&, const json&) {
  return get_current_dir();
}

CommandResult get_install_dir_from_args_command(CommandContext&, const json&) {
  const auto folder = get_install_dir_from_args();
  // Having no folder is a normal answer: the page gets JSON null, not an error. Both branches are
  // made json so that the conditional has one type.
  return folder ? json(*folder) : json(nullptr);
}

CommandResult minimize_app_command(CommandContext& context, const json&) {
  // The result is dropped, so the page gets null whether or not there was a window to minimise.
  context.app.minimize_main_window();
  return nullptr;
}

CommandResult close_app_command(CommandContext& context, const json&) {
  context.log.write("the page closes the installer");
  system::prepare_exit(is_uninstaller(), context.removal);
  context.app.exit_process(0);
  std::unreachable();  // exit_process never returns
}

CommandResult launch_app_command(CommandContext& context, const json& arguments) {
  return with_target_path("launch_app", arguments,
                          [&context](const std::string& folder) -> CommandResult {
                            launch_with_log(folder, context.log);
                            return nullptr;
                          });
}

CommandResult create_shortcut_command(CommandContext& context, const json& arguments) {
  return with_target_path("create_shortcut", arguments,
                          [&context](const std::string& folder) -> CommandResult {
                            auto created = shortcut_with_log(folder, context.log);
                            if (!created)
                              return std::unexpected(created.error());
                            return nullptr;
                          });
}

CommandResult start_installation_command(CommandContext& context, const json& arguments) {
  return with_target_path(
      "start_installation", arguments, [&context](const std::string& folder) -> CommandResult {
        auto installed = install_with_log(context.app, folder, context.settings, context.log);
        if (!installed)
          return std::unexpected(installed.error());
        return nullptr;
      });
}

CommandResult uninstall_command(CommandContext& context, const json& arguments) {
  return with_target_path(
      "uninstall", arguments, [&context](const std::string& folder) -> CommandResult {
        context.log.write("removal from " + folder);
        LoggedEvents events(context.app, context.log);
        system::RemovalPauses pauses;
        pauses.held_file_wait = context.settings.held_file_wait.value_or(pauses.held_file_wait);
        system::uninstall(events, folder, context.removal, pauses);
        context.log.write("removal finished");
        return nullptr;
      });
}

CommandResult check_installed_command(CommandContext&, const json& arguments) {
  // A folder without a launcher gives the reply false; an error reply means that the argument
  // itself was unusable.
  return with_target_path(
      "check_installed", arguments,
      [](const std::string& folder) -> CommandResult { return check_installed(folder); });
}

// A command exists for the page only through its entry here. Inline entries run on the thread that
// calls dispatch and hold it up until they finish, while Task entries wait for a worker. As an
// inline command, close_app needs no free worker and can end the process while an installation is
// running.
constexpr std::array kCommands{
    CommandEntry{"is_uninstaller", RunsOn::Inline, is_uninstaller_command},
    CommandEntry{"is_silent_update", RunsOn::Inline, is_silent_update_command},
    CommandEntry{"get_current_dir", RunsOn::Inline, get_current_dir_command},
    CommandEntry{"get_install_dir_from_args", RunsOn::Inline, get_install_dir_from_args_command},
    CommandEntry{"minimize_app", RunsOn::Inline, minimize_app_command},
    CommandEntry{"close_app", RunsOn::Inline, close_app_command},
    CommandEntry{"launch_app", RunsOn::Inline, launch_app_command},
    CommandEntry{"create_shortcut", RunsOn::Inline, create_shortcut_command},
    CommandEntry{"start_installation", RunsOn::Task, start_installation_command},
    CommandEntry{"uninstall", RunsOn::Task, uninstall_command},
    CommandEntry{"check_installed", RunsOn::Task, check_installed_command},
};

}  // namespace

std::expected<void, std::string> install_with_log(EventSink& events, const std::string& folder,
                                                  const Settings& settings,
                                                  platform::SupportLog& log) {
  log.write("installation into " + folder);
  LoggedEvents logged(events, log);
  install::InstallConfig config = install::InstallConfig::from_settings(settings);
  config.log = &log;
  auto installed = install::start_installation(logged, folder, config);
  log.write(installed ? "installation finished" : "installation failed: " + installed.error());
  return installed;
}

std::expected<void, std::string> shortcut_with_log(const std::string& folder,
                                                   platform::SupportLog& log) {
  auto created = system::create_shortcut(folder);
  log.write(created ? "desktop shortcut started" : "desktop shortcut failed: " + created.error());
  return created;
}

void launch_with_log(const std::string& folder, platform::SupportLog& log) {
  log.write("starting the launcher in " + folder);
  system::launch_app(folder);
}

// The span refers to an array with static storage, so it stays valid for the whole run.
std::span<const CommandEntry> command_table() {
  return kCommands;
}

// A name in another case, such as "Close_App", gives nullptr. The pointer leads into the static
// table, which lets the dispatcher keep it in a task that runs later.
const CommandEntry* find_command(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [name](const CommandEntry& entry) { return entry.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> decode_target_path(std::string_view command,
                                                           const json& arguments) {
  const std::string prefix = "invalid argument targetPath for command " + std::string(command);
  // Arguments that are no object, such as null or an array, get the same text as a missing key.
  // Past this test at() cannot throw.
  if (!arguments.is_object() || !arguments.contains("targetPath")) {
    return std::unexpected(prefix + ": missing required key targetPath");
  }
  const json& value = arguments.at("targetPath");
  // A null value counts as a wrong type, not as a missing key. For launch_app with the value 5 the
  // text ends in "for command launch_app: expected a string, got number".
  if (!value.is_string()) {
    return std::unexpected(prefix + ": expected a string, got " + std::string(value.type_name()));
  }
  return value.get<std::string>();
}

}  // namespace korvalis
