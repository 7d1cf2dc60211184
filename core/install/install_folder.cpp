// Folder creation and the deletion of what older launchers left behind.
#include "core/install/install_folder.hpp"

#include "core/install/layout.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/file_system.hpp"
#include "core/platform/folder_creation.hpp"
#include "core/platform/path.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

platform::Path in_folder(const platform::Path& install_folder, std::string_view name) {
  return install_folder / platform::path_from_utf8(name);
}

}  // namespace

std::expected<void, std::string> ensure_install_folder(const platform::Path& install_folder) {
  if (platform::entry_exists(install_folder))
    return {};  // even a file: the unpacking reports that
  if (auto created = platform::create_folders(install_folder); !created)
    return std::unexpected(platform::error_text(created.error()));
  return {};
}

void delete_leftovers(const platform::Path& install_folder) {
  if (install_folder.empty())
    return;  // names no folder: the leftovers would be looked for in the current folder
  platform::delete_file(in_folder(install_folder, kLeftoverDebugConfigFileName));
  platform::delete_file(in_folder(install_folder, kLeftoverScriptFileName));
  platform::delete_tree(in_folder(install_folder, kLeftoverModsFolderName));
}

}  // namespace korvalis::install
