// The dispatcher: exact-name lookup, one exception firewall, inline or task execution.
#include "core/dispatcher.hpp"

#include <exception>
#include <memory>

namespace korvalis {
namespace {

// No exception may cross into the shell: whatever escapes a handler becomes its error reply.
CommandResult run_guarded(const CommandEntry& entry, CommandContext& context,
                          const nlohmann::json& arguments) noexcept {
  try {
    return entry.handler(context, arguments);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  } catch (...) {
    return std::unexpected(std::string("command ") + std::string(entry.name) + " failed");
  }
}

}  // namespace

Dispatcher::Dispatcher(const Settings& settings, system::RemovalState& removal,
                       platform::SupportLog& log, std::size_t worker_count)
    : settings_(settings), removal_(removal), log_(log), workers_(worker_count) {}

Dispatcher::Dispatcher(const Settings& settings, system::RemovalState& removal,
                       std::size_t worker_count)
    : settings_(settings), removal_(removal), log_(no_log_), workers_(worker_count) {}

bool Dispatcher::dispatch(CommandCall call, AppHandle& app) {
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr)
    return false;
  CommandContext context{app, settings_, removal_, log_};
  if (entry->runs_on == RunsOn::Inline) {
    call.reply(run_guarded(*entry, context, call.arguments));
    return true;
  }
  // The task owns the whole call, arguments still undecoded, until it replies.
  workers_.submit([entry, context, owned = std::make_shared<CommandCall>(std::move(call))] {
    CommandContext task_context = context;
    owned->reply(run_guarded(*entry, task_context, owned->arguments));
  });
  return true;
}

std::string unknown_command_error(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace korvalis
