// Folder classification: an uninstaller that empties a profile or a drive cannot be undone.
#include "core/system/folder_guard.hpp"

#include <algorithm>

#include "core/install/layout.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/path_identity.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::system {
namespace {

bool is_root(const platform::Path& folder) {
  return !folder.has_relative_path();
}

bool holds_entry(const platform::Path& folder, std::string_view name) {
  return platform::entry_exists(folder / platform::path_from_utf8(name));
}

}  // namespace

FolderKind classify_folder(const platform::Path& folder,
                           std::span<const platform::Path> protected_folders) {
  // Resolved on both sides: a profile reached by another spelling, a short name or a link is
  // still the profile.
  const platform::Path candidate = platform::resolved_path(folder);
  if (candidate.empty() || is_root(candidate))
    return FolderKind::Protected;
  // Emptying a folder that contains a protected one would delete that one too.
  const bool protects = std::ranges::any_of(protected_folders, [&](const platform::Path& other) {
    return !other.empty() && platform::is_within(platform::resolved_path(other), candidate);
  });
  if (protects)
    return FolderKind::Protected;
  if (holds_entry(folder, install::kLauncherFileName) ||
      holds_entry(folder, install::kUninstallerFileName))
    return FolderKind::Installation;
  return FolderKind::Other;
}

FolderKind classify_folder(const platform::Path& folder) {
  return classify_folder(folder, platform::protected_folders());
}

}  // namespace korvalis::system
