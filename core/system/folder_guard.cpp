// Folder classification: an uninstaller that empties a profile or a drive cannot be undone.
#include "core/system/folder_guard.hpp"

#include <algorithm>

#include "core/install/layout.hpp"
#include "core/platform/known_folders.hpp"

namespace korvalis::system {
namespace {

namespace fs = std::filesystem;

// An absolute path with links resolved as far as it exists and no trailing separator.
fs::path comparable(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  if (error)
    result = fs::absolute(path, error).lexically_normal();
  if (!result.has_filename() && result.has_relative_path())
    result = result.parent_path();
  return result;
}

bool is_root(const fs::path& folder) {
  return !folder.has_relative_path();
}

// True when `inner` is `outer` or lies anywhere below it.
bool is_within(const fs::path& inner, const fs::path& outer) {
  const auto [outer_end, inner_end] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end();
}

bool holds_entry(const fs::path& folder, std::string_view name) {
  std::error_code error;
  return fs::exists(fs::symlink_status(folder / name, error));
}

}  // namespace

FolderKind classify_folder(const fs::path& folder, std::span<const fs::path> protected_folders) {
  const fs::path candidate = comparable(folder);
  if (candidate.empty() || is_root(candidate))
    return FolderKind::Protected;
  // Emptying a folder that contains a protected one would delete that one too.
  const bool protects = std::ranges::any_of(protected_folders, [&](const fs::path& other) {
    return !other.empty() && is_within(comparable(other), candidate);
  });
  if (protects)
    return FolderKind::Protected;
  if (holds_entry(folder, install::kLauncherFileName) ||
      holds_entry(folder, install::kUninstallerFileName))
    return FolderKind::Installation;
  return FolderKind::Other;
}

FolderKind classify_folder(const fs::path& folder) {
  return classify_folder(folder, platform::protected_folders());
}

}  // namespace korvalis::system
