// Well-known folders from HOME, the XDG base and user directories, and the usual system tree.
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/environment.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/paths.hpp"

namespace korvalis::platform {
namespace {

namespace fs = std::filesystem;

// Collects the folders that protected_folders reports: a fixed system list, then the home folder
// and what hangs off it. The home comes from HOME or the user database, and the XDG variables or
// their defaults give the configuration and data folders. The configuration folder must be known
// before add_user_dirs can read user-dirs.dirs in it.
constexpr std::array<std::string_view, 27> kSystemFolders{
    "/bin",     "/boot",      "/dev",           "/etc",      "/home",      "/lib",  "/lib32",
    "/lib64",   "/libx32",    "/media",         "/mnt",      "/opt",       "/proc", "/root",
    "/run",     "/sbin",      "/srv",           "/sys",      "/tmp",       "/usr",  "/usr/bin",
    "/usr/lib", "/usr/local", "/usr/local/bin", "/usr/sbin", "/usr/share", "/var"};

// The usual names of the user folders, used whether or not user-dirs.dirs renames them.
constexpr std::array<std::string_view, 8> kDefaultUserFolders{
    "Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos", "Templates", "Public"};

// A variable that is set but empty counts as unset, so callers fall back to their default.
std::optional<fs::path> non_empty_variable(std::string_view name) {
  auto value = environment_variable(name);
  if (!value || value->empty())
    return std::nullopt;
  return path_from_utf8(*value);
}

std::optional<fs::path> home_folder() {
  if (auto home = non_empty_variable("HOME"))
    return home;
  // Backs the strings that entry points to, so the path must be copied out before this returns. An
  // entry too large for it makes the call fail, which counts as no home.
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

// One value of user-dirs.dirs: "$HOME/Desktop" or an absolute path, in double quotes.
std::optional<fs::path> user_dir_value(std::string_view value, const fs::path& home) {
  // The size test comes first: a lone quote would pass as both front and back, and an empty view
  // has neither.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"')
    return std::nullopt;
  value = value.substr(1, value.size() - 2);
  constexpr std::string_view kHomePrefix = "$HOME";
  if (value.starts_with(kHomePrefix)) {
    // Joined as text, because the rest starts with a slash and operator/ would let it replace the
    // home: with home /home/a, "$HOME/Desktop" leaves "/Desktop" and gives /home/a/Desktop.
    return path_from_utf8(path_to_utf8(home) + std::string(value.substr(kHomePrefix.size())));
  }
  if (value.starts_with('/'))
    return path_from_utf8(value);
  return std::nullopt;
}

// The folders that the XDG user-dirs file names (XDG_DESKTOP_DIR="$HOME/Desktop" and the like).
void add_user_dirs(const fs::path& config_home, const fs::path& home,
                   std::vector<fs::path>& folders) {
  std::ifstream file(config_home / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    const auto equals = line.find('=');
    if (!line.starts_with("XDG_") || equals == std::string::npos)
      continue;
    // XDG_DESKTOP_DIR passes; comment lines already failed the prefix test above.
    if (!std::string_view(line).substr(0, equals).ends_with("_DIR"))
      continue;
    if (auto folder = user_dir_value(std::string_view(line).substr(equals + 1), home))
      folders.push_back(*folder);
  }
}

}  // namespace

// Without a home only the system folders are returned. The list may hold duplicates, since
// user-dirs.dirs often repeats the default names, and entries need not exist.
std::vector<fs::path> protected_folders() {
  std::vector<fs::path> folders(kSystemFolders.begin(), kSystemFolders.end());
  const auto home = home_folder();
  if (!home)
    return folders;
  folders.push_back(*home);
  for (std::string_view name : kDefaultUserFolders)
    folders.push_back(*home / name);
  const fs::path config_home = non_empty_variable("XDG_CONFIG_HOME").value_or(*home / ".config");
  const fs::path data_home = non_empty_variable("XDG_DATA_HOME").value_or(*home / ".local/share");
  folders.push_back(config_home);
  folders.push_back(data_home);
  add_user_dirs(config_home, *home, folders);
  return folders;
}

fs::path system_folder() {
  return "/";
}

fs::path temporary_folder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  // An empty path tells the caller that there is no usable temporary folder.
  return error ? fs::path() : folder;
}

std::optional<fs::path> local_app_data_folder() {
  return std::nullopt;
}

}  // namespace korvalis::platform
