// The installation's stages in order; the first failure ends the run and nothing follows it.
#include "core/install/pipeline.hpp"

#include <thread>

#include "core/install/download/announcement_log.hpp"
#include "core/install/download/download_rules.hpp"
#include "core/install/download/launcher_download.hpp"
#include "core/install/download/logged_http_client.hpp"
#include "core/install/held_file_messages.hpp"
#include "core/install/install_folder.hpp"
#include "core/install/install_texts.hpp"
#include "core/install/ranged_install.hpp"
#include "core/install/uninstall_registration.hpp"
#include "core/install/uninstaller_copy.hpp"
#include "core/install/unpack/unpack.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

// Runs an installation from registration to the uninstaller copy in a fixed order. The helpers
// announce status and progress, do their work and hand an error text up, and start_installation
// returns at the first one. The folder is prepared before anything is fetched, and the bundle
// stays in memory between fetch_bundle and unpack. These numbers are the progress shown with each
// announced status.
constexpr int kFoldersProgress = 5;
constexpr int kDownloadProgress = 10;
constexpr int kUnpackProgress = 60;
constexpr int kConfigureProgress = 95;
constexpr int kDoneProgress = 100;

void announce(EventSink& events, std::string_view status, int progress) {
  emit_status(events, status);
  emit_progress(events, progress);
}

std::expected<void, std::string> prepare_folder(EventSink& events, const platform::Path& folder,
                                                const InstallConfig& config) {
  announce(events, texts::kCreatingFolders, kFoldersProgress);
  std::this_thread::sleep_for(config.pause);
  if (auto ensured = ensure_install_folder(folder); !ensured)
    return ensured;
  delete_leftovers(folder);
  return {};
}

// Waits for held files, the status line saying so and then again what the stage does; the
// support log gets each wait with the system's code, which the status line does not show.
platform::HeldFileWaits held_file_waits(EventSink& events, std::string_view stage_status,
                                        const InstallConfig& config) {
  platform::HeldFileReporter status = status_reporter(events, std::string(stage_status));
  platform::SupportLog* log = config.log;
  return {config.held_file_wait,
          [status = std::move(status), log](const platform::HeldFileNotice& notice) {
            if (log != nullptr && notice.kind == platform::HeldFileNotice::Kind::Waiting)
              log->write("waiting for " + platform::path_to_utf8(notice.file) + ": " +
                         platform::error_text(notice.refusal) + " (code " +
                         std::to_string(notice.refusal.value()) + "), retry " +
                         std::to_string(notice.retry) + " in " +
                         std::to_string(notice.wait.count()) + " ms");
            status(notice);
          }};
}

std::expected<void, std::string> unpack(EventSink& events, std::span<const char> bundle,
                                        const platform::Path& folder, const InstallConfig& config) {
  announce(events, texts::kUnpacking, kUnpackProgress);
  const auto launcher_found =
      unpack_bundle(bundle, folder, held_file_waits(events, texts::kUnpacking, config));
  if (!launcher_found)
    return std::unexpected(launcher_found.error());
  return check_unpacked_launcher(*launcher_found, folder);
}

// The whole bundle into memory, checked, then unpacked.
std::expected<void, std::string> download_and_unpack(EventSink& events, HttpClient& client,
                                                     const BundleAnnouncement& announcement,
                                                     const BundleRequest& request,
                                                     const platform::Path& folder,
                                                     const InstallConfig& config) {
  BundleCheck check(announcement, config.trust);
  const auto bundle = download_bundle(client, request.address, events, check,
                                      RetryLimits{.first_wait = config.retry_wait});
  if (!bundle)
    return std::unexpected(bundle.error());
  return unpack(events, *bundle, folder, config);
}

// The launcher's files: only what changed where the answer, the server and the bundle allow
// it, else the whole bundle. A bundle replaced on the server half way is planned again once,
// from a new answer.
std::expected<void, std::string> install_launcher_files(EventSink& events,
                                                        const platform::Path& folder,
                                                        const InstallConfig& config) {
  auto client =
      make_http_client({config.request_time_limit, config.extra_ca_file, config.stall_limit});
  if (!client)
    return std::unexpected(std::string(texts::kClientError) + client.error());
  *client = with_request_log(std::move(*client), config.log);
  const ServerAddresses addresses = server_addresses(config.server_base_url);
  const RangedSettings ranged{.retry = RetryLimits{.first_wait = config.retry_wait},
                              .waits = held_file_waits(events, texts::kFetchingChanges, config)};
  for (int plans = 0;; ++plans) {
    const BundleAnnouncement announcement = fetch_launcher_version(**client, addresses.version);
    const BundleRequest request = bundle_request(addresses.bundle, announcement.version);
    announce(events, request.status_text, kDownloadProgress);
    if (config.log != nullptr)
      config.log->write(announcement_summary(announcement, config.trust));
    if (!takes_ranges(announcement) || plans == 2)
      return download_and_unpack(events, **client, announcement, request, folder, config);
    const auto installed = install_changed_entries(**client, events, request.address, announcement,
                                                   config.trust, folder, ranged);
    if (!installed)
      return std::unexpected(installed.error());
    if (installed->end == RangedEnd::Installed)
      return check_unpacked_launcher(installed->launcher_found, folder);
    if (installed->end == RangedEnd::FullDownload)
      return download_and_unpack(events, **client, announcement, request, folder, config);
    emit_status(events, texts::kBundleReplaced);
  }
}

}  // namespace

InstallConfig InstallConfig::from_settings(const Settings& settings) {
  InstallConfig config{.server_base_url = settings.server_base_url,
                       .extra_ca_file = settings.extra_ca_file,
                       .trust = {settings.bundle_public_keys, settings.require_signature}};
  config.stall_limit = settings.http_stall_limit.value_or(config.stall_limit);
  config.retry_wait = settings.http_retry_delay.value_or(config.retry_wait);
  config.held_file_wait = settings.held_file_wait.value_or(config.held_file_wait);
  return config;
}

std::expected<void, std::string> start_installation(EventSink& events,
                                                    const std::string& target_path,
                                                    const InstallConfig& config) {
  register_uninstall_entry(target_path);
  // The folder as the file system names it, once; only the registration keeps the text.
  const platform::Path folder = platform::path_from_utf8(target_path);
  if (auto prepared = prepare_folder(events, folder, config); !prepared)
    return prepared;
  if (auto installed = install_launcher_files(events, folder, config); !installed)
    return installed;
  announce(events, texts::kConfiguring, kConfigureProgress);
  copy_running_executable(folder, held_file_waits(events, texts::kConfiguring, config));
  announce(events, texts::kFinishing, kDoneProgress);
  std::this_thread::sleep_for(config.pause);
  return {};
}

}  // namespace korvalis::install
