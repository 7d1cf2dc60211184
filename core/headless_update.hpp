// The silent update without a window, for machines without a web view runtime: the steps the
// page takes in silent-update mode (the installation, the shortcut, the launcher) run here, and
// the exit code tells the caller how it went.
#pragma once

#include "core/platform/support_log.hpp"
#include "core/settings.hpp"

namespace korvalis {

// The exit code of a silent update without a window whose installation failed; the error is in
// the support log and on the standard error stream.
inline constexpr int kHeadlessUpdateFailedExitCode = 102;

// The folder the page would take: --install-dir's value, or, when that is missing or empty, the
// folder of the running installer.
std::string silent_update_folder();

// Installs into `silent_update_folder()`, then makes the shortcut and starts the launcher as the
// page does; 0 on success, kHeadlessUpdateFailedExitCode when the installation failed.
int run_headless_update(const Settings& settings, platform::SupportLog& log);

}  // namespace korvalis
