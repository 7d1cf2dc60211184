// Desktop shortcut: script texts byte for byte, and the starts they make.
#include "core/system/shortcut.hpp"

#include <gtest/gtest.h>

#include "core/platform/executable.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::system {
namespace {

using testing::RecordingPrograms;
using testing::TempFolder;

struct ShortcutScriptCase {
  const char* name;
  std::string target_path;
  // When absent, the icon comes from the launcher inside the target folder.
  std::optional<std::string> executable;
  std::string expected_tail;  // everything after the fixed CreateShortcut statement
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ShortcutScriptCase& value, std::ostream* out) {
  *out << value.name;
}

class ShortcutScript : public ::testing::TestWithParam<ShortcutScriptCase> {};

TEST_P(ShortcutScript, IsExactlyTheOneLineScript) {
  const auto& param = GetParam();
  // The path style is given explicitly, so paths are joined with backslashes whatever system the
  // test runs on.
  EXPECT_EQ(
      create_shortcut_script(param.target_path, param.executable, platform::PathStyle::Windows),
      "$shortcut = (New-Object -COM WScript.Shell).CreateShortcut("
      "[Environment]::GetFolderPath('Desktop') + '\\KORVALIS.lnk'); " +
          param.expected_tail);
}

// The launcher's name is joined to the target without doubling a trailing backslash, while
// WorkingDirectory keeps the path as given. A bare "D:" gets no separator, which gives
// 'D:korvalis_launcher.exe'. PowerShell also takes the typographic apostrophe, the bytes E2 80 99,
// for a single quote, so it is doubled like the plain one. The ",0" after the icon's path picks
// the first icon in that file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutScript,
    ::testing::Values(
        ShortcutScriptCase{
            "Plain", "C:\\Games\\KORVALIS", "C:\\Users\\Bob\\Downloads\\setup.exe",
            "$shortcut.TargetPath = 'C:\\Games\\KORVALIS\\korvalis_launcher.exe'; "
            "$shortcut.WorkingDirectory = 'C:\\Games\\KORVALIS'; "
            "$shortcut.IconLocation = 'C:\\Users\\Bob\\Downloads\\setup.exe,0'; $shortcut.Save()"},
        ShortcutScriptCase{"Apostrophes", "C:\\Jack's games",
                           "C:\\Jack's games\\Bob\xE2\x80\x99s setup.exe",
                           "$shortcut.TargetPath = 'C:\\Jack''s games\\korvalis_launcher.exe'; "
                           "$shortcut.WorkingDirectory = 'C:\\Jack''s games'; "
                           "$shortcut.IconLocation = 'C:\\Jack''s "
                           "games\\Bob\xE2\x80\x99\xE2\x80\x99s setup.exe,0'; "
                           "$shortcut.Save()"},
        ShortcutScriptCase{"TrailingBackslash", "C:\\Games\\KORVALIS\\", "C:\\setup.exe",
                           "$shortcut.TargetPath = 'C:\\Games\\KORVALIS\\korvalis_launcher.exe'; "
                           "$shortcut.WorkingDirectory = 'C:\\Games\\KORVALIS\\'; "
                           "$shortcut.IconLocation = 'C:\\setup.exe,0'; $shortcut.Save()"},
        ShortcutScriptCase{"BareDrive", "D:", "C:\\setup.exe",
                           "$shortcut.TargetPath = 'D:korvalis_launcher.exe'; "
                           "$shortcut.WorkingDirectory = 'D:'; "
                           "$shortcut.IconLocation = 'C:\\setup.exe,0'; $shortcut.Save()"},
        ShortcutScriptCase{
            "UnknownExecutableTakesTheLaunchersIcon", "C:\\Games\\KORVALIS", std::nullopt,
            "$shortcut.TargetPath = 'C:\\Games\\KORVALIS\\korvalis_launcher.exe'; "
            "$shortcut.WorkingDirectory = 'C:\\Games\\KORVALIS'; "
            "$shortcut.IconLocation = 'C:\\Games\\KORVALIS\\korvalis_launcher.exe,0'; "
            "$shortcut.Save()"}),
    [](const auto& info) { return std::string(info.param.name); });

const std::vector<std::string> kPowerShellPrefix{"-NoProfile", "-WindowStyle", "Hidden",
                                                 "-Command"};

// Works on a copy of the prefix and adds the script as one single argument, so its spaces and
// quotes need no further splitting or joining here.
std::vector<std::string> powershell_arguments(const std::string& script) {
  auto arguments = kPowerShellPrefix;
  arguments.push_back(script);
  return arguments;
}

TEST(Shortcut, CreationStartsPowerShellWithTheRunningExecutableAsIconSource) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  // The apostrophe takes the quoting through a real start as well, not just through the text
  // comparison above.
  const std::string target = (temp / "Jack's games").string();
  // Asserted first, because without a successful start there is no recording to look at.
  ASSERT_TRUE(create_shortcut(target));
  const auto starts = programs.starts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "powershell");
  // The path style is left to its default here, as the target is a path of the system the test
  // runs on.
  EXPECT_EQ(starts[0].arguments,
            powershell_arguments(create_shortcut_script(target, *platform::executable_path())));
}

TEST(Shortcut, CreationReportsTheStartFailureWhenPowerShellIsMissing) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {});
  setenv("PATH", programs.bin_folder().c_str(), 1);
  const auto created = create_shortcut((temp / "Games").string());
  // Must stop the test on success, since error() has a meaning only for a failed result.
  ASSERT_FALSE(created);
  EXPECT_FALSE(created.error().empty());
}

TEST(Shortcut, RemovalRunsTheFixedScriptWithItsDoubleQuotes) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  remove_desktop_shortcut();
  const auto starts = programs.starts(1);
  ASSERT_EQ(starts.size(), 1u);
  // The double quotes have to reach PowerShell intact: $(...) is expanded inside them, whereas
  // single quotes would make it part of a literal file name. SilentlyContinue lets the removal
  // pass quietly when there is no shortcut.
  EXPECT_EQ(starts[0].arguments,
            powershell_arguments("Remove-Item -LiteralPath "
                                 "\"$([Environment]::GetFolderPath('Desktop'))\\KORVALIS.lnk\" "
                                 "-Force -ErrorAction SilentlyContinue"));
}

}  // namespace
}  // namespace korvalis::system
