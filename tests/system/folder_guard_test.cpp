// Folder guard: which folders count as a dedicated installation, and which are protected.
#include "core/system/folder_guard.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/temp_folder.hpp"
#include "tests/system/scoped_environment.hpp"

namespace korvalis::system {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

// One row of the table: `prepare` fills a fresh temporary folder, then `folder` is classified
// against a protected list made of two paths inside it. The real home and system folders play no
// part in these cases.
struct ClassifyCase {
  const char* name;
  std::string folder;  // relative to the test's folder, or absolute
  std::function<void(const fs::path& temp)> prepare;
  FolderKind expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ClassifyCase& value, std::ostream* out) {
  *out << value.name;
}

class ClassifyFolder : public ::testing::TestWithParam<ClassifyCase> {};

// The list is passed in explicitly here; the ProtectedFolders test below covers the list that
// classify_folder builds itself.
TEST_P(ClassifyFolder, AgainstAGivenProtectedList) {
  const auto& param = GetParam();
  TempFolder temp;
  fs::create_directories(temp / "home");
  param.prepare(temp.path());
  // "system" is never created, so the list also holds an entry that is missing on disk.
  const std::vector<fs::path> protected_list{temp / "home", temp / "system"};
  // Only the root case is absolute. Joining keeps a trailing separator, so "home/" reaches
  // classify_folder with its slash.
  const fs::path folder =
      param.folder.starts_with('/') ? fs::path(param.folder) : temp.path() / param.folder;
  EXPECT_EQ(classify_folder(folder, protected_list), param.expected);
}

// The content is a mere placeholder: the uninstaller-only case writes an empty file and is still
// an installation, so the name decides there.
void launcher_in(const fs::path& folder) {
  write_file(folder / "korvalis_launcher.exe", "MZ");
}

// Apart from the root, each protected case also holds a launcher or uninstaller, so it shows that
// protection wins over the signs of an installation. Protection covers a listed folder, links to
// it and its parents, but not what lies below: "home" is protected while "home/Games" with a
// launcher is an installation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyFolder,
    ::testing::Values(
        ClassifyCase{"Root", "/", [](const fs::path&) {}, FolderKind::Protected},
        ClassifyCase{"ProtectedFolder", "home",
                     [](const fs::path& temp) { launcher_in(temp / "home"); },
                     FolderKind::Protected},
        ClassifyCase{"ProtectedFolderWithTrailingSeparator", "home/",
                     [](const fs::path& temp) { launcher_in(temp / "home"); },
                     FolderKind::Protected},
        ClassifyCase{"LinkToAProtectedFolder", "shortcut",
                     [](const fs::path& temp) {
                       // The launcher is visible through the link too, so only resolving the link
                       // to "home" gives the expected answer.
                       launcher_in(temp / "home");
                       fs::create_directory_symlink(temp / "home", temp / "shortcut");
                     },
                     FolderKind::Protected},
        ClassifyCase{"ContainsAProtectedFolder", "",
                     [](const fs::path& temp) { write_file(temp / "uninstall.exe", "MZ"); },
                     FolderKind::Protected},
        ClassifyCase{"InsideAProtectedFolder", "home/Games",
                     [](const fs::path& temp) { launcher_in(temp / "home" / "Games"); },
                     FolderKind::Installation},
        ClassifyCase{"WithTheLauncher", "games",
                     [](const fs::path& temp) { launcher_in(temp / "games"); },
                     FolderKind::Installation},
        ClassifyCase{"WithTheUninstallerOnly", "games",
                     [](const fs::path& temp) { write_file(temp / "games" / "uninstall.exe", ""); },
                     FolderKind::Installation},
        ClassifyCase{
            "WithNeither", "games",
            [](const fs::path& temp) { write_file(temp / "games" / "resources" / "app.asar", ""); },
            FolderKind::Other},
        ClassifyCase{"Missing", "missing", [](const fs::path&) {}, FolderKind::Other}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's own list: HOME, the XDG directories and the usual system folders.
TEST(ProtectedFolders, CoverTheHomeTheUserFoldersTheApplicationDataAndTheSystem) {
  TempFolder temp;
  testing::ScopedEnvironment environment;
  const fs::path home = temp / "home";
  environment.set("HOME", home.string());
  // Unset, so that the defaults below HOME, .config and .local/share, apply instead of values from
  // the machine running the test.
  environment.set("XDG_CONFIG_HOME", std::nullopt);
  environment.set("XDG_DATA_HOME", std::nullopt);
  // One entry is relative to $HOME and has a non-ASCII name, the other is absolute and outside the
  // home, so both forms must be read.
  write_file(home / ".config" / "user-dirs.dirs",
             "# written by xdg-user-dirs-update\n"
             "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n"
             "XDG_VIDEOS_DIR=\"" +
                 (temp / "media" / "videos").string() + "\"\n");

  // The English names stay protected even though the file above names another download folder.
  // Several of these folders, such as Desktop and media/videos, are never created, so a protected
  // path needs no folder on disk.
  const std::vector<fs::path> protected_folders{
      home,
      home / "Desktop",
      home / "Documents",
      home / "Downloads",
      home / "Pictures",
      home / "Music",
      home / "Videos",
      home / ".config",
      home / ".local" / "share",
      home / ".local",
      home / "Загрузки",
      temp / "media" / "videos",
      "/",
      "/usr",
      "/etc",
      "/home",
      "/var",
  };
  for (const fs::path& folder : protected_folders)
    EXPECT_EQ(classify_folder(folder), FolderKind::Protected) << folder;

  // Lies below the protected home, yet counts as an installation because of its launcher; its
  // sibling "Other" has none.
  write_file(home / "Games" / "KORVALIS" / "korvalis_launcher.exe", "MZ");
  EXPECT_EQ(classify_folder(home / "Games" / "KORVALIS"), FolderKind::Installation);
  EXPECT_EQ(classify_folder(home / "Games" / "Other"), FolderKind::Other);
}

}  // namespace
}  // namespace korvalis::system
