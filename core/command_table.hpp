// The eleven commands of the page: name, where each runs, and its handler.
#pragma once

#include <span>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/settings.hpp"
#include "core/system/removal.hpp"

namespace korvalis {

enum class RunsOn { Inline, Task };

// What a handler may use: the application handle, the settings and the removal record that
// `close_app` consults.
struct CommandContext {
  AppHandle& app;
  const Settings& settings;
  system::RemovalState& removal;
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

// The entry whose name equals `name` byte for byte, or nullptr.
const CommandEntry* find_command(std::string_view name);

// Reads "targetPath" for `command`: an error text naming both when it is missing or not a string.
std::expected<std::string, std::string> decode_target_path(std::string_view command,
                                                           const nlohmann::json& arguments);

}  // namespace korvalis
