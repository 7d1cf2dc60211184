// Removal pipeline: stop the launcher, start the registry and shortcut scripts, delete the files.
#include "core/system/removal.hpp"

#include <array>
#include <thread>

#include "core/app_identifier.hpp"
#include "core/install/held_file_messages.hpp"
#include "core/install/layout.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/hidden_script.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/path.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"
#include "core/platform/start_folder.hpp"
#include "core/system/folder_cleanup.hpp"
#include "core/system/folder_guard.hpp"
#include "core/system/self_deletion.hpp"
#include "core/system/shortcut.hpp"

namespace korvalis::system {
namespace {

constexpr std::string_view kDeletingStatus = "Удаление файлов лаунчера...";

// A fixed key without wildcard characters, so -Path names exactly that key.
constexpr std::string_view kRemoveRegistryEntryScript =
    "Remove-Item -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KORVALIS' "
    "-Recurse -Force -ErrorAction SilentlyContinue";

void stop_launcher() {
  const std::array<std::string, 3> arguments{"/F", "/IM", std::string(install::kLauncherFileName)};
  // Neither a failed start nor the exit status changes what the removal does next.
  (void)platform::run_hidden_and_wait(platform::SystemProgram::TaskKill, arguments);
}

// An empty value would make the data folder a relative path, i.e. one in the current folder.
platform::FileOutcome delete_user_data_folder() {
  const auto app_data = platform::environment_variable("APPDATA");
  if (!app_data || app_data->empty())
    return {};
  return platform::delete_tree(
      platform::path_from_utf8(platform::join_path(*app_data, ".korvalis")));
}

// The web view's data under the user's local application data: held by its processes while the
// uninstaller runs, so it goes once the process has ended, however it ends.
void delete_local_data_after_exit() {
  const auto local = platform::local_app_data_folder();
  if (!local || local->empty())
    return;
  start_local_data_cleanup(
      platform::path_to_utf8(*local / platform::path_from_utf8(kAppIdentifier)));
}

// Succeeds only for an empty folder; a link or a file of that name is left alone.
void remove_folder_if_empty(const platform::Path& folder) {
  platform::remove_empty_folder(folder);
}

// Every deletion of the folder's content and of the data folder, once; what stayed, if anything.
platform::FileOutcome delete_once(const platform::Path& folder, FolderKind kind) {
  platform::FirstFailure failure;
  failure.add(kind == FolderKind::Installation ? empty_installation_folder(folder)
                                               : delete_installed_entries(folder));
  failure.add(delete_user_data_folder());
  return failure.result();
}

// Returns whether the folder was emptied as a dedicated installation folder. A file another
// program holds for a moment (a launcher still ending, a scanner) is waited for; then whatever
// stays, stays.
bool delete_files(const platform::Path& folder, const platform::HeldFileWaits& waits) {
  const FolderKind kind = classify_folder(folder);
  (void)platform::retry_while_held([&] { return delete_once(folder, kind); }, waits);
  delete_local_data_after_exit();
  if (kind != FolderKind::Protected)
    remove_folder_if_empty(folder);
  return kind == FolderKind::Installation;
}

}  // namespace

std::string_view uninstall_entry_removal_script() {
  return kRemoveRegistryEntryScript;
}

void uninstall(EventSink& events, const std::string& target_path, RemovalState& state,
               const RemovalPauses& pauses) {
  emit_status(events, "Остановка процессов...");
  emit_progress(events, 10);
  stop_launcher();
  std::this_thread::sleep_for(pauses.after_stop);

  emit_status(events, kDeletingStatus);
  emit_progress(events, 40);
  (void)platform::start_hidden_script(std::string(kRemoveRegistryEntryScript));
  remove_desktop_shortcut();
  // A relative folder counts from where the uninstaller was started, which it has since left.
  const auto folder = platform::from_start_folder(platform::path_from_utf8(target_path));
  const bool dedicated = delete_files(
      folder,
      {pauses.held_file_wait, install::status_reporter(events, std::string(kDeletingStatus))});
  std::this_thread::sleep_for(pauses.before_finish);

  emit_status(events, "Завершение удаления...");
  emit_progress(events, 100);
  std::this_thread::sleep_for(pauses.after_finish);
  state.record({platform::path_to_utf8(folder), dedicated});
}

void prepare_exit(bool running_as_uninstaller, const RemovalState& state) {
  if (!running_as_uninstaller)
    return;
  // Closed before the removal finished: the folder may still hold a running launcher and data.
  const auto removal = state.completed();
  if (removal)
    start_self_deletion(*removal);
}

}  // namespace korvalis::system
