// Self-deletion: the script text, and when close_app starts it.
#include "core/system/self_deletion.hpp"

#include <gtest/gtest.h>

#include "core/platform/executable.hpp"
#include "core/platform/process.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::system {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPrograms;
using testing::TempFolder;

struct ScriptCase {
  const char* name;
  std::string executable;
  // With no folder the expected script ends after the first Remove-Item, so nothing but the
  // executable is deleted.
  std::optional<std::string> folder;
  // The whole text is compared, so a changed space or a swapped statement fails the case.
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScriptCase& value, std::ostream* out) {
  *out << value.name;
}

class SelfDeletionScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SelfDeletionScript, IsExactlyTheDelayedDeletion) {
  const auto& param = GetParam();
  EXPECT_EQ(self_deletion_script(param.executable, param.folder), param.expected);
}

// The order matters: the pause comes first, then the file, then the folder with -Recurse. Paths
// stand in single-quoted PowerShell strings, where an apostrophe is written twice: Jack's becomes
// Jack''s, and a lone one would end the string early. The lambda turns each row's name into the
// test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelfDeletionScript,
    ::testing::Values(
        ScriptCase{"FileAndFolder", "C:\\Games\\KORVALIS\\uninstall.exe", "C:\\Games\\KORVALIS",
                   "Start-Sleep -Seconds 3; "
                   "Remove-Item -LiteralPath 'C:\\Games\\KORVALIS\\uninstall.exe' -Force "
                   "-ErrorAction SilentlyContinue; "
                   "Remove-Item -LiteralPath 'C:\\Games\\KORVALIS' -Recurse -Force "
                   "-ErrorAction SilentlyContinue"},
        ScriptCase{"Apostrophe", "C:\\Jack's games\\uninstall.exe", "C:\\Jack's games",
                   "Start-Sleep -Seconds 3; "
                   "Remove-Item -LiteralPath 'C:\\Jack''s games\\uninstall.exe' -Force "
                   "-ErrorAction SilentlyContinue; "
                   "Remove-Item -LiteralPath 'C:\\Jack''s games' -Recurse -Force "
                   "-ErrorAction SilentlyContinue"},
        ScriptCase{"FileOnly", "C:\\Users\\Bob\\Downloads\\uninstall.exe", std::nullopt,
                   "Start-Sleep -Seconds 3; "
                   "Remove-Item -LiteralPath 'C:\\Users\\Bob\\Downloads\\uninstall.exe' -Force "
                   "-ErrorAction SilentlyContinue"}),
    [](const auto& info) { return std::string(info.param.name); });

// The half minute is 60 tries with a pause of 500 ms after each failed one, 30 seconds in all. The
// loop breaks as soon as Test-Path no longer finds the folder.
TEST(LocalDataCleanup, WaitsForTheProcessThenTriesForHalfAMinute) {
  // The process id is a parameter, so the text can be checked with a made-up one. The path occurs
  // twice, in Remove-Item and in Test-Path, and needs the same quoting in both.
  EXPECT_EQ(
      local_data_cleanup_script(4242, "C:\\Users\\Bob\\AppData\\Local\\com.korvalis.installer"),
      "Wait-Process -Id 4242 -ErrorAction SilentlyContinue; foreach ($try in 1..60) { "
      "Remove-Item -LiteralPath 'C:\\Users\\Bob\\AppData\\Local\\com.korvalis.installer' "
      "-Recurse -Force -ErrorAction SilentlyContinue; if (-not (Test-Path -LiteralPath "
      "'C:\\Users\\Bob\\AppData\\Local\\com.korvalis.installer')) { break }; "
      "Start-Sleep -Milliseconds 500 }");
  // A profile folder named after its user, whoever that is.
  EXPECT_EQ(local_data_cleanup_script(7, "C:\\Users\\O'Brien\\AppData"),
            "Wait-Process -Id 7 -ErrorAction SilentlyContinue; foreach ($try in 1..60) { "
            "Remove-Item -LiteralPath 'C:\\Users\\O''Brien\\AppData' -Recurse -Force "
            "-ErrorAction SilentlyContinue; if (-not (Test-Path -LiteralPath "
            "'C:\\Users\\O''Brien\\AppData')) { break }; Start-Sleep -Milliseconds 500 }");
}

TEST(LocalDataCleanup, StartsForThisProcessOutsideEveryFolderItDeletes) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  start_local_data_cleanup("/home/bob/.local/data");
  const auto starts = programs.starts(1);
  ASSERT_EQ(starts.size(), 1u);
  // The script must wait for the id of the process that asked for the cleanup. Its text is pinned
  // by the test above, so here it is built with the same function.
  EXPECT_EQ(starts[0].arguments,
            (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                      local_data_cleanup_script(platform::current_process_id(),
                                                                "/home/bob/.local/data")}));
  // Windows does not delete a folder that is a running process's current folder, so the script
  // must not be started inside the one it removes.
  EXPECT_EQ(starts[0].working_folder, "/");
}

enum class Expected { Nothing, FileOnly, FileAndFolder };

struct ExitCase {
  const char* name;
  bool uninstaller;
  bool completed;
  // Recorded with the removed folder's path; when false, the folder itself is left alone even if
  // the uninstaller lies in it.
  bool dedicated;
  bool removal_in_own_folder;  // else in another folder
  Expected expected;
};

void PrintTo(const ExitCase& value, std::ostream* out) {
  *out << value.name;
}

class PrepareExit : public ::testing::TestWithParam<ExitCase> {};

// The running test binary stands in for the uninstaller; only recording stand-ins run.
TEST_P(PrepareExit, StartsTheSelfDeletionOnlyAfterACompletedRemoval) {
  const auto& param = GetParam();
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  const std::string executable = *platform::executable_path();
  const std::string own_folder = fs::path(executable).parent_path().string();
  // A state in which nothing was recorded stands for a removal that has not completed.
  RemovalState state;
  if (param.completed)
    state.record(
        {param.removal_in_own_folder ? own_folder : temp.path().string(), param.dedicated});

  prepare_exit(param.uninstaller, state);

  const bool started = param.expected != Expected::Nothing;
  const auto starts = programs.starts(1, started ? 5000 : 500);
  // Leaves before the checks below, which index the first start.
  if (!started) {
    EXPECT_TRUE(starts.empty());
    return;
  }
  ASSERT_EQ(starts.size(), 1u);
  // The expected folder is the one that holds the executable. A removal recorded for the temporary
  // folder must not put that folder into the script, so such a row expects no folder at all.
  const auto folder =
      param.expected == Expected::FileAndFolder ? std::optional(own_folder) : std::nullopt;
  EXPECT_EQ(starts[0].arguments,
            (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                      self_deletion_script(executable, folder)}));
  EXPECT_EQ(starts[0].working_folder, "/");
}

// The folder is deleted too when all four flags are true. An undedicated folder, or a removal
// somewhere else, reduces this to the file; without a completed removal, or in a program that is
// not the uninstaller, nothing starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareExit,
    ::testing::Values(
        ExitCase{"AfterARemovalOfItsOwnInstallation", true, true, true, true,
                 Expected::FileAndFolder},
        ExitCase{"AfterARemovalOfAnUndedicatedFolder", true, true, false, true, Expected::FileOnly},
        ExitCase{"AfterARemovalOfAnotherFolder", true, true, true, false, Expected::FileOnly},
        ExitCase{"BeforeTheRemovalCompleted", true, false, false, false, Expected::Nothing},
        ExitCase{"NotTheUninstaller", false, true, true, true, Expected::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvalis::system
