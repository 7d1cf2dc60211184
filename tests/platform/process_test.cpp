// Hidden starts and waited runs with real child processes and recording stand-ins.
#include <gtest/gtest.h>

#include "core/platform/process.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::platform {
namespace {

using testing::RecordingPrograms;
using testing::TempFolder;

// The arguments hold spaces, both kinds of quotes and an empty string at the end, which is easily
// dropped when a command line is joined and split.
TEST(Process, StartHiddenPassesArgumentsExactlyAndHonoursTheWorkingFolder) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  const std::vector<std::string> arguments{"-Command", "Remove-Item 'C:\\a b\\' \"x\"", ""};
  ASSERT_TRUE(start_hidden(SystemProgram::PowerShell, arguments, temp.path().string()));
  const auto starts = programs.starts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "powershell");
  EXPECT_EQ(starts[0].arguments, arguments);
  EXPECT_EQ(starts[0].working_folder, temp.path().string());
}

TEST(Process, MissingProgramIsAnErrorWithTheSystemsText) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {});
  setenv("PATH", programs.bin_folder().c_str(), 1);
  const auto started = start_hidden(SystemProgram::PowerShell, {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(run_hidden_and_wait(SystemProgram::TaskKill, {}));
}

// The child fills stderr before it writes to stdout. A parent that read stdout to its end first
// would wait forever, with the child blocked on a full stderr pipe. The script's read also needs
// its input to end or supply a line before it can exit.
TEST(Process, WaitedRunDrainsAChattyChildAndReturnsItsStatus) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {});
  // Far more output on both streams than a pipe holds.
  testing::write_file(programs.bin_folder() / "taskkill",
                      "#!/bin/sh\nhead -c 1000000 /dev/zero >&2\nhead -c 1000000 /dev/zero\n"
                      "read line; exit 128\n");
  // The script is started as a program, which needs the execute permission.
  std::filesystem::permissions(programs.bin_folder() / "taskkill",
                               std::filesystem::perms::owner_all);
  const std::vector<std::string> arguments{"/F", "/IM", "korvalis_launcher.exe"};
  const auto status = run_hidden_and_wait(SystemProgram::TaskKill, arguments);
  ASSERT_TRUE(status);
  // A non-zero exit status is a result, not an error: the run succeeds and carries 128.
  EXPECT_EQ(*status, 128);
}

}  // namespace
}  // namespace korvalis::platform
