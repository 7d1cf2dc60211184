// What a removal deletes in an installation folder, through the link-safe deletion.
#include "core/system/folder_cleanup.hpp"

#include <array>
#include <string_view>

#include "core/install/layout.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/text_case.hpp"

namespace korvalis::system {
namespace {

constexpr std::array<std::string_view, 5> kInstalledEntryNames{
    install::kLauncherFileName, install::kResourcesFolderName,
    install::kLeftoverDebugConfigFileName, install::kLeftoverScriptFileName,
    install::kLeftoverModsFolderName};

bool is_uninstaller_name(const platform::Path& name) {
  return platform::to_lower_full(platform::path_to_utf8(name)) == install::kUninstallerFileName;
}

}  // namespace

platform::FileOutcome empty_installation_folder(const platform::Path& folder) {
  platform::FirstFailure failure;
  for (const platform::Path& entry : platform::direct_entries(folder)) {
    if (!is_uninstaller_name(entry.filename()))
      failure.add(platform::delete_tree(entry));
  }
  return failure.result();
}

platform::FileOutcome delete_installed_entries(const platform::Path& folder) {
  if (folder.empty())
    return {};  // names no folder: the entries would be looked for in the current folder
  platform::FirstFailure failure;
  for (std::string_view name : kInstalledEntryNames)
    failure.add(platform::delete_tree(folder / platform::path_from_utf8(name)));
  return failure.result();
}

}  // namespace korvalis::system
