// What decides deletions on Windows: links are never followed, and a protected folder is known
// by whatever spelling, short name or link reaches it.
#include <gtest/gtest.h>

#include <array>

#include "core/install/install_folder.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/paths.hpp"
#include "core/system/folder_guard.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

using system::FolderKind;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

fs::path short_name(const fs::path& path) {
  std::array<wchar_t, 1024> buffer{};
  const DWORD length =
      GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  EXPECT_GT(length, 0u);
  return fs::path(std::wstring(buffer.data(), length));
}

std::wstring upper_case(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

TEST(WindowsInstallFolder, LeftoversGoWithoutFollowingLinks) {
  TempFolder temp;
  const fs::path outside = temp / "outside";
  write_file(outside / "world.dat", "keep");
  const fs::path linked = temp / "linked";
  const fs::path holding = temp / "holding";
  write_file(linked / "saves/slot1", "keep");
  write_file(holding / "game-mods/pack/mod.jar", "mod");
  testing::make_directory_link(linked / "game-mods", outside);
  testing::make_directory_link(holding / "game-mods/pack/inner", outside);

  // Wine cannot remove a Unix link through the Win32 calls (Windows removes a directory link
  // with RemoveDirectoryW), so what is checked here is that nothing behind a link went.
  for (const fs::path& folder : {linked, holding})
    install::delete_leftovers(testing::core_path(folder));
  EXPECT_FALSE(fs::exists(holding / "game-mods/pack/mod.jar"));
  EXPECT_EQ(testing::read_file(outside / "world.dat"), "keep");
  EXPECT_EQ(testing::read_file(linked / "saves/slot1"), "keep");
}

TEST(WindowsFolderGuard, AProtectedFolderIsKnownByAnySpelling) {
  TempFolder temp;
  const fs::path profile = temp / "ProtectedProfileFolder";  // long enough for an 8.3 name
  // It would pass for an installation, were it not recognised.
  write_file(profile / "korvalis_launcher.exe", "MZ");
  write_file(profile / "Games/KORVALIS/korvalis_launcher.exe", "MZ");
  const std::array<platform::Path, 1> protected_folders{testing::core_path(profile)};

  const struct {
    const char* label;
    fs::path folder;
    FolderKind kind;
  } cases[] = {
      {"as named", profile, FolderKind::Protected},
      {"other letter case", upper_case(profile.native()), FolderKind::Protected},
      {"short name", short_name(profile), FolderKind::Protected},
      {"trailing separator", profile.native() + L"\\", FolderKind::Protected},
      {"parent in other case", upper_case(temp.path().native()), FolderKind::Protected},
      {"installation below it", upper_case((profile / "Games/KORVALIS").native()),
       FolderKind::Installation},
  };
  for (const auto& c : cases)
    EXPECT_EQ(system::classify_folder(testing::core_path(c.folder), protected_folders), c.kind)
        << c.label;
}

}  // namespace
}  // namespace korvalis
