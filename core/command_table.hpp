// The eleven commands of the page: name, where each runs, and its handler.
#pragma once

#include <span>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/platform/support_log.hpp"
#include "core/settings.hpp"
#include "core/system/removal.hpp"

namespace korvalis {

enum class RunsOn { Inline, Task };

// What a handler may use: the application handle, the settings, the removal record that
// `close_app` consults and the support log (off unless the user asked for one).
struct CommandContext {
  AppHandle& app;
  const Settings& settings;
  system::RemovalState& removal;
  platform::SupportLog& log;
};

using CommandHandler = CommandResult (*)(CommandContext& context, const nlohmann::json& arguments);

struct CommandEntry {
  // Every entry must name its handler: there is no default.
  consteval CommandEntry(std::string_view command_name, RunsOn where, CommandHandler body)
      : name(command_name), runs_on(where), handler(body) {}
  std::string_view name;
  RunsOn runs_on;
  CommandHandler handler;
};

std::span<const CommandEntry> command_table();

// The installation into `folder` as start_installation runs it, written into `log` on the way:
// the folder, each status, each request and how it ended.
std::expected<void, std::string> install_with_log(EventSink& events, const std::string& folder,
                                                  const Settings& settings,
                                                  platform::SupportLog& log);
// create_shortcut's and launch_app's work, each written into `log`.
std::expected<void, std::string> shortcut_with_log(const std::string& folder,
                                                   platform::SupportLog& log);
void launch_with_log(const std::string& folder, platform::SupportLog& log);

// The entry whose name equals `name` byte for byte, or nullptr.
const CommandEntry* find_command(std::string_view name);

// Reads "targetPath" for `command`: an error text naming both when it is missing or not a string.
std::expected<std::string, std::string> decode_target_path(std::string_view command,
                                                           const nlohmann::json& arguments);

}  // namespace korvalis
