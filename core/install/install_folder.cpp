// Folder creation and the deletion of what older launchers left behind.
#include "core/install/install_folder.hpp"

#include <filesystem>

#include "core/install/layout.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

std::filesystem::path in_folder(const std::string& install_folder, std::string_view name) {
  return platform::path_from_utf8(platform::join_path(install_folder, name));
}

}  // namespace

std::expected<void, std::string> ensure_install_folder(const std::string& install_folder) {
  const auto folder = platform::path_from_utf8(install_folder);
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)))
    return {};  // even a file: the unpacking reports that
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(error.message());
  return {};
}

void delete_leftovers(const std::string& install_folder) {
  std::error_code ignored;
  std::filesystem::remove(in_folder(install_folder, kLeftoverDebugConfigFileName), ignored);
  std::filesystem::remove(in_folder(install_folder, kLeftoverScriptFileName), ignored);
  std::filesystem::remove_all(in_folder(install_folder, kLeftoverModsFolderName), ignored);
}

}  // namespace korvalis::install
