// The Win32 process side with real children: quoting into wmain, hidden starts of the system
// programs by full path, the waited run with both pipes drained, and the shell's "open".
#include <gtest/gtest.h>

#include <set>

#include "core/platform/command_line.hpp"
#include "core/platform/hidden_script.hpp"
#include "core/platform/process.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/system/launcher.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

using testing::read_records;
using testing::ScopedVariable;
using testing::SystemProgramStandIn;
using testing::TempFolder;
namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  return platform::win32::from_wide(path.native());
}

// Starts `program` with our own command line and waits for it.
void start_with_our_quoting(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> parts{utf8(program)};
  parts.insert(parts.end(), arguments.begin(), arguments.end());
  std::wstring line = platform::win32::to_wide(platform::build_command_line(parts));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                             &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST(WindowsCommandLine, HostileArgumentsReachTheChildsWmainExactly) {
  TempFolder temp;
  // The program path itself holds blanks and characters outside every code page.
  const fs::path folder = temp.path() / platform::win32::to_wide("dir with blanks ’ Игры 😀");
  fs::create_directories(folder);
  const fs::path program = folder / "argv recorder.exe";
  fs::copy_file(testing::recorder_program(), program);
  const fs::path log = temp / "records.jsonl";
  ScopedVariable record_file("KORVALIS_RECORD_FILE", utf8(log));

  const std::vector<std::vector<std::string>> cases{
      {},
      {"plain", "two words", "", "tab\there", "new\nline"},
      {R"(C:\trailing\)", R"(C:\two\\)", R"(C:\Program Files\x\)", R"(\\server\share\)"},
      {R"(say "hi")", R"(\"already\")", R"(a\\\"b)", "\"", "\"\"", R"(\)", R"(\\)"},
      {"’", "Jack's games", "Игры", "😀", "/S", "--install-dir", "C:\\Мои игры\\"},
      {"-Command", "Remove-Item -Path \"$env:USERPROFILE\\x y\" -Force; 'a''b'"},
  };
  for (const auto& arguments : cases)
    start_with_our_quoting(program, arguments);

  const auto records = read_records(log, cases.size());
  ASSERT_EQ(records.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto expected = cases[i];
    expected.insert(expected.begin(), utf8(program));
    EXPECT_EQ(records[i]["argv"].get<std::vector<std::string>>(), expected) << "case " << i;
    // Our splitter reads GetCommandLineW as the C runtime did.
    EXPECT_EQ(records[i]["seam"].get<std::vector<std::string>>(), expected) << "case " << i;
    EXPECT_EQ(records[i]["program"], utf8(program));
  }
}

TEST(WindowsProcess, SystemProgramsLiveUnderTheSystemFolder) {
  EXPECT_EQ(platform::system_program_name(platform::SystemProgram::PowerShell),
            "WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(platform::system_program_name(platform::SystemProgram::TaskKill), "taskkill.exe");
}

TEST(WindowsProcess, HiddenScriptsStartPowerShellByFullPathWithTheScriptWhole) {
  TempFolder temp;
  SystemProgramStandIn powershell("WindowsPowerShell\\v1.0\\powershell.exe");
  const fs::path log = temp / "records.jsonl";
  ScopedVariable record_file("KORVALIS_RECORD_FILE", utf8(log));
  // Planted beside the test program and on PATH: neither may be the one that runs.
  const fs::path planted = temp / "powershell.exe";
  fs::copy_file(testing::recorder_program(), planted);
  ScopedVariable path("PATH", utf8(temp.path()));
  ScopedVariable planted_marker("KORVALIS_RECORD_EXIT", "0");

  const std::string script =
      "Remove-Item -Path \"C:\\a b\\KORVALIS.lnk\" -Force; $x = 'Jack''s ’’ "
      "\\\\server\\'; Write-Output \"\\\"\"";
  const fs::path folder = temp.path() / platform::win32::to_wide("рабочая папка");
  fs::create_directories(folder);
  ASSERT_TRUE(platform::start_hidden_script(script));
  ASSERT_TRUE(platform::start_hidden_script(script, utf8(folder)));

  const auto records = read_records(log, 2);
  ASSERT_EQ(records.size(), 2u);
  std::array<char, MAX_PATH> system_folder{};
  GetSystemDirectoryA(system_folder.data(), MAX_PATH);
  std::vector<std::string> expected = platform::hidden_script_arguments(script);
  for (const auto& record : records) {
    auto argv = record["argv"].get<std::vector<std::string>>();
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(record["program"].get<std::string>(),
              std::string(system_folder.data()) + "\\WindowsPowerShell\\v1.0\\powershell.exe");
    argv.erase(argv.begin());
    EXPECT_EQ(argv, expected);
    EXPECT_FALSE(record["console"].get<bool>()) << "started without a window";
  }
  // Without a folder the child works where we do; with one, there. (They may record in any order.)
  std::array<wchar_t, MAX_PATH> own{};
  GetCurrentDirectoryW(MAX_PATH, own.data());
  std::set<std::string> folders{records[0]["cwd"], records[1]["cwd"]};
  EXPECT_EQ(folders, (std::set<std::string>{platform::win32::from_wide(own.data()), utf8(folder)}));
}

TEST(WindowsProcess, WaitedTaskkillWithoutAMatchReturns) {
  const std::array<std::string, 3> arguments{"/F", "/IM", "korvalis_launcher.exe"};
  const auto status = platform::run_hidden_and_wait(platform::SystemProgram::TaskKill, arguments);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status, 128);  // no process of that name
}

TEST(WindowsProcess, WaitedRunDrainsBothPipesAndGivesNoInput) {
  TempFolder temp;
  // PowerShell's place: Wine prefers its built-in taskkill to any file of that name.
  SystemProgramStandIn powershell("WindowsPowerShell\\v1.0\\powershell.exe");
  const fs::path log = temp / "records.jsonl";
  ScopedVariable record_file("KORVALIS_RECORD_FILE", utf8(log));
  ScopedVariable chatty("KORVALIS_RECORD_CHATTY", "1");
  ScopedVariable exit_code("KORVALIS_RECORD_EXIT", "7");

  const std::array<std::string, 2> arguments{"/F", "two words"};
  const auto status = platform::run_hidden_and_wait(platform::SystemProgram::PowerShell, arguments);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status, 7);
  const auto records = read_records(log, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["argv"].get<std::vector<std::string>>().back(), "two words");
  EXPECT_FALSE(records[0]["console"].get<bool>());
}

// The programs' own terminate handler, which replaces libstdc++'s verbose one: a child that lets an
// exception escape still ends as std::abort ends it.
TEST(WindowsProcess, AnUncaughtExceptionEndsTheProgramWithAbortsStatus) {
  SystemProgramStandIn powershell("WindowsPowerShell\\v1.0\\powershell.exe");
  ScopedVariable exit_code("KORVALIS_RECORD_EXIT", "uncaught");
  const auto status = platform::run_hidden_and_wait(platform::SystemProgram::PowerShell, {});
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status, 3);
}

TEST(WindowsProcess, LauncherOpensInTheInstallationFolder) {
  TempFolder temp;
  const fs::path folder = temp.path() / platform::win32::to_wide("Games ’ Игры");
  fs::create_directories(folder);
  const fs::path launcher = folder / "korvalis_launcher.exe";
  fs::copy_file(testing::launcher_recorder_program(), launcher);
  const fs::path log = temp / "records.jsonl";
  ScopedVariable record_file("KORVALIS_RECORD_FILE", utf8(log));

  system::launch_app(utf8(folder) + "\\");  // a trailing separator gives one, not two

  const auto records = read_records(log, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["program"], utf8(launcher));
  EXPECT_EQ(records[0]["cwd"], utf8(folder));
  EXPECT_EQ(records[0]["argv"].size(), 1u);
}

}  // namespace
}  // namespace korvalis
