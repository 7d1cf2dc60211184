// Routes each page call by its exact name to its handler, inline or on the worker pool.
#pragma once

#include "core/command.hpp"
#include "core/command_table.hpp"
#include "core/worker_pool.hpp"

namespace korvalis {

class Dispatcher {
 public:
  // The settings, the removal record and the log must outlive the dispatcher.
  Dispatcher(const Settings& settings, system::RemovalState& removal, platform::SupportLog& log,
             std::size_t worker_count = 4);
  // The same without a support log.
  Dispatcher(const Settings& settings, system::RemovalState& removal, std::size_t worker_count = 4);

  // Returns false, running nothing, when no command has this exact name; the shell then
  // answers with its unknown-command error. Otherwise the reply is completed exactly once:
  // inline commands before this returns, task commands from a worker. `app` must live as long
  // as the process.
  bool dispatch(CommandCall call, AppHandle& app);

 private:
  const Settings& settings_;
  system::RemovalState& removal_;
  platform::SupportLog no_log_;
  platform::SupportLog& log_;
  WorkerPool workers_;
};

// The shell's answer for a name that is not in the table.
std::string unknown_command_error(std::string_view name);

}  // namespace korvalis
