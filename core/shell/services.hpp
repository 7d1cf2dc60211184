// What the builder collected for the shell that runs: the same for every backend.
#pragma once

#include "core/shell/shell.hpp"

namespace korvalis::shell {

struct ShellBuilder::Services {
  bool dialog = false;
  OpenerOptions opener;
  CommandHandler command_handler;
  SetupHook setup;
  platform::SupportLog* log = nullptr;
  const Settings* runtime_installation = nullptr;

  void write_log(std::string_view line) const {
    if (log != nullptr)
      log->write(line);
  }
};

}  // namespace korvalis::shell
