// Recursive deletion that walks the tree itself, so a link is never entered.
#include "core/system/folder_cleanup.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "core/install/layout.hpp"
#include "core/platform/file_links.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/text_case.hpp"

namespace korvalis::system {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kInstalledEntryNames{
    install::kLauncherFileName, install::kResourcesFolderName, "log4j2_debug.xml", "launcher.cjs",
    "game-mods"};

// Listed before deleting, so that the listing never runs over entries being removed.
std::vector<fs::path> direct_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  return entries;
}

// A read-only file refuses deletion on Windows; a directory without write permission refuses
// the deletion of its entries on POSIX.
void allow_deletion(const fs::path& path) {
  std::error_code error;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
}

void remove_one(const fs::path& path) {
  std::error_code error;
  if (fs::remove(path, error) || !error)
    return;
  allow_deletion(path);
  fs::remove(path, error);
}

bool is_uninstaller_name(const fs::path& name) {
  return platform::to_lower_full(platform::path_to_utf8(name)) == install::kUninstallerFileName;
}

}  // namespace

void delete_tree(const fs::path& path) {
  // Asked first: on Windows a junction looks like a directory to std::filesystem.
  if (platform::is_link(path)) {
    (void)platform::remove_link(path);  // the link only: what it points to is not ours
    return;
  }
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status))
    return;
  if (fs::is_directory(status)) {
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
      allow_deletion(path);
    for (const fs::path& entry : direct_entries(path))
      delete_tree(entry);
  }
  remove_one(path);
}

void empty_installation_folder(const fs::path& folder) {
  for (const fs::path& entry : direct_entries(folder)) {
    if (!is_uninstaller_name(entry.filename()))
      delete_tree(entry);
  }
}

void delete_installed_entries(const fs::path& folder) {
  if (folder.empty())
    return;  // names no folder: the entries would be looked for in the current folder
  for (std::string_view name : kInstalledEntryNames)
    delete_tree(folder / platform::path_from_utf8(name));
}

}  // namespace korvalis::system
