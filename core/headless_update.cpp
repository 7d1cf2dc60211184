// The silent update's page steps, without a page.
#include "core/headless_update.hpp"

#include <cstdio>

#include "core/command_table.hpp"
#include "core/launch_modes.hpp"

namespace korvalis {
namespace {

// Nobody watches the statuses but the log.
class NoListener final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

}  // namespace

std::string silent_update_folder() {
  const auto from_arguments = get_install_dir_from_args();
  return from_arguments && !from_arguments->empty() ? *from_arguments : get_current_dir();
}

int run_headless_update(const Settings& settings, platform::SupportLog& log) {
  log.write("no web view runtime: the silent update runs without a window");
  const std::string folder = silent_update_folder();
  NoListener nobody;
  const auto installed = install_with_log(nobody, folder, settings, log);
  if (!installed) {
    // stdio, not <iostream>: the streams would add about 0.75 MB to the Windows executable.
    std::fputs(("silent update failed: " + installed.error() + "\n").c_str(), stderr);
    return kHeadlessUpdateFailedExitCode;
  }
  // As on the page: a shortcut that cannot be made does not fail the update.
  (void)shortcut_with_log(folder, log);
  launch_with_log(folder, log);
  return 0;
}

}  // namespace korvalis
