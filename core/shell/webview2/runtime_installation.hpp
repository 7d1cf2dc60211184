// When the web view runtime is missing: the offer to install it, and its installation through
// Microsoft's Evergreen bootstrapper (downloaded, its signature checked, run as the user).
#pragma once

#include <expected>
#include <string>

#include "core/platform/support_log.hpp"
#include "core/settings.hpp"

namespace korvalis::shell::webview2 {

// A Russian yes/no box; true on yes.
bool offer_runtime_installation();

// Downloads the bootstrapper from `settings.bootstrapper_url` with the installation's resumable
// download, refuses it unless its signature verifies and names `settings.bootstrapper_signer`,
// runs it with "/silent /install" without elevation and waits for it. The error is the Russian
// reason for the user; the log (when there is one, which must outlive the process) gets each
// step. A window shows the steps meanwhile.
std::expected<void, std::string> install_runtime(const Settings& settings,
                                                 platform::SupportLog* log);

}  // namespace korvalis::shell::webview2
