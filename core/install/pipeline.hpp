// start_installation: registration, folder, download, unpacking and the uninstaller copy.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "core/events.hpp"
#include "core/install/download/bundle_check.hpp"
#include "core/platform/held_file_policy.hpp"
#include "core/platform/support_log.hpp"
#include "core/settings.hpp"

namespace korvalis::install {

struct InstallConfig {
  std::string server_base_url;
  std::optional<std::string> extra_ca_file;
  std::chrono::milliseconds request_time_limit{std::chrono::seconds(300)};
  // The two pauses that let the page show the first and the last status.
  std::chrono::milliseconds pause{500};
  // How long the bundle's body may go without a byte, and the wait before the first retry.
  std::chrono::milliseconds stall_limit{std::chrono::seconds(60)};
  std::chrono::milliseconds retry_wait{std::chrono::seconds(1)};
  // The first wait for a file another program holds; the later ones grow from it.
  std::chrono::milliseconds held_file_wait{platform::kFirstHeldFileWait};
  // The maker's keys and whether the bundle must be signed.
  BundleTrust trust{};
  // Where each request is written down when the user asked for a support log.
  platform::SupportLog* log = nullptr;

  static InstallConfig from_settings(const Settings& settings);
};

// Runs the whole installation into `target_path`, emitting status and progress on `events`.
// Returns nothing on success, or the error text for the page.
std::expected<void, std::string> start_installation(EventSink& events,
                                                    const std::string& target_path,
                                                    const InstallConfig& config);

}  // namespace korvalis::install
