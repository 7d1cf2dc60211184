// Launcher start: the opener runs only when something is at the launcher path, in the folder.
#include "core/system/launcher.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::system {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPrograms;
using testing::TempFolder;

struct LaunchCase {
  const char* name;
  std::function<void(const fs::path& folder)> prepare;
  std::string folder_suffix;  // appended to the folder text given to launch_app
  bool started;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LaunchCase& value, std::ostream* out) {
  *out << value.name;
}

class LaunchApp : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchApp, OpensTheLauncherInTheInstallationFolderOnlyWhenItExists) {
  const auto& param = GetParam();
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"xdg-open"});
  const fs::path folder = temp / "Games";
  fs::create_directories(folder);
  param.prepare(folder);

  launch_app(folder.string() + param.folder_suffix);

  // Nothing is waited for, so an absent start can only be seen as none within a bounded time.
  const auto starts = programs.starts(1, param.started ? 5000 : 500);
  if (!param.started) {
    EXPECT_TRUE(starts.empty());
    return;
  }
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].arguments,
            std::vector<std::string>{(folder / "korvalis_launcher.exe").string()});
  EXPECT_EQ(starts[0].working_folder, folder.string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchApp,
    ::testing::Values(LaunchCase{"LauncherFile",
                                 [](const fs::path& folder) {
                                   testing::write_file(folder / "korvalis_launcher.exe", "MZ");
                                 },
                                 "", true},
                      LaunchCase{"TrailingSeparator",
                                 [](const fs::path& folder) {
                                   testing::write_file(folder / "korvalis_launcher.exe", "MZ");
                                 },
                                 "/", true},
                      LaunchCase{"FolderNamedLikeTheLauncher",
                                 [](const fs::path& folder) {
                                   fs::create_directory(folder / "korvalis_launcher.exe");
                                 },
                                 "", true},
                      LaunchCase{"NothingThere", [](const fs::path&) {}, "", false},
                      LaunchCase{"DanglingLink",
                                 [](const fs::path& folder) {
                                   fs::create_symlink(folder / "gone.exe",
                                                      folder / "korvalis_launcher.exe");
                                 },
                                 "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvalis::system
