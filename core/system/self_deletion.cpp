// Self-deletion: hidden PowerShell children outlive the process and delete what it leaves.
#include "core/system/self_deletion.hpp"

#include "core/platform/executable.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/hidden_script.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"

namespace korvalis::system {
namespace {

// Builds PowerShell one-liners and starts them as hidden children, because Windows does not delete
// the file of a program that is still running. One script sleeps, then deletes the executable and
// sometimes its folder; the other waits for this process's id and retries. Both run in a working
// folder outside what they delete, since a process's current folder cannot be removed.
bool same_folder(const std::string& first, const std::string& second) {
  return platform::same_file(platform::path_from_utf8(first), platform::path_from_utf8(second));
}

}  // namespace

std::string self_deletion_script(std::string_view executable_path,
                                 const std::optional<std::string>& folder) {
  std::string script = "Start-Sleep -Seconds 3; Remove-Item -LiteralPath " +
                       platform::single_quoted_literal(executable_path) +
                       " -Force -ErrorAction SilentlyContinue";
  if (folder) {
    script += "; Remove-Item -LiteralPath " + platform::single_quoted_literal(*folder) +
              " -Recurse -Force -ErrorAction SilentlyContinue";
  }
  return script;
}

std::string self_deletion_working_folder() {
  return platform::kNativePathStyle == platform::PathStyle::Windows ? "C:\\" : "/";
}

void start_self_deletion(const RemovalOutcome& removal) {
  const auto executable = platform::executable_path();
  if (!executable)
    return;
  // Taken from the running executable, not from the removal: an uninstaller started in D:\Tools
  // after emptying C:\Apps\K gets no folder and deletes only its own file.
  const std::string folder =
      platform::path_to_utf8(platform::path_from_utf8(*executable).parent_path());
  // The folder is deleted recursively, so it must be the one the removal found to be ours.
  const bool remove_folder = removal.dedicated_folder && same_folder(folder, removal.folder);
  (void)platform::start_hidden_script(
      self_deletion_script(*executable, remove_folder ? std::optional(folder) : std::nullopt),
      self_deletion_working_folder());
}

std::string local_data_cleanup_script(unsigned long process_id, std::string_view folder) {
  const std::string literal = platform::single_quoted_literal(folder);
  // A process that has already ended only raises a silenced error, so the loop starts at once.
  // Sixty tries with 500 ms pauses give about 30 seconds, cut short once the folder is gone.
  return "Wait-Process -Id " + std::to_string(process_id) +
         " -ErrorAction SilentlyContinue; foreach ($try in 1..60) { Remove-Item -LiteralPath " +
         literal + " -Recurse -Force -ErrorAction SilentlyContinue; if (-not (Test-Path " +
         "-LiteralPath " + literal + ")) { break }; Start-Sleep -Milliseconds 500 }";
}

void start_local_data_cleanup(std::string_view folder) {
  (void)platform::start_hidden_script(
      local_data_cleanup_script(platform::current_process_id(), folder),
      self_deletion_working_folder());
}

}  // namespace korvalis::system
