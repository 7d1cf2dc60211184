// Launch-mode rules over executable paths and argument lists.
#include <gtest/gtest.h>

#include "core/launch_modes.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/paths.hpp"

namespace korvalis {
namespace {

// The word may stand anywhere in the file name and in any letter case, but a folder of that name
// does not count, and a path ending in a slash has no file name. An invalid byte spoils the match
// when it splits the word, as in un\xFFinstall, and does no harm in front of it.
TEST(LaunchModes, UninstallerByFileNameOnly) {
  const struct {
    std::string path;
    bool expected;
  } cases[] = {
      {"/games/uninstall.exe", true},
      {"/games/UNINSTALL.EXE", true},
      {"/games/korvalis_uninstaller.exe", true},
      {"/games/old-Uninstall.exe", true},
      {"/games/UNİNSTALL.exe", false},  // dotted capital I lower-cases to "i̇", not "i"
      {"/uninstall/setup.exe", false},
      {"/games/uninstal.exe", false},
      {"/games/", false},
      {"", false},
      {"/games/un\xFFinstall.exe", false},
      {"/games/\xFFuninstall.exe", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_uninstaller_path(c.path), c.expected) << c.path;
}

// The argument lists below are Windows command lines, split as the system hands them over.
TEST(LaunchModes, SilentSwitch) {
  // A whole argument must equal the switch, ignoring case. The quoted "/S " reaches the check with
  // its trailing space after splitting and therefore fails, as do longer forms such as /S=1.
  const struct {
    std::string command_line;
    bool expected;
  } cases[] = {
      {"setup.exe /S", true},
      {"setup.exe /s", true},
      {"setup.exe x /s y", true},
      {"setup.exe /\u017F", true},  // long s upper-cases to S
      {"/S", true},                 // the program path counts too
      {"setup.exe -S", false},
      {"setup.exe /SILENT", false},
      {"setup.exe /S=1", false},
      {"setup.exe \"/S \"", false},
      {"setup.exe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_silent_switch(platform::split_command_line(c.command_line)), c.expected)
        << c.command_line;
  }
}

// The value is whatever argument follows the first --install-dir, taken unchanged even if it looks
// like the option itself. Unlike the silent switch, the option name is case-sensitive, and the
// form with an equals sign is not recognised.
TEST(LaunchModes, InstallDirOption) {
  const struct {
    std::string command_line;
    // nullopt means that the option is absent or has nothing after it; a quoted empty argument is
    // a value and gives an empty string.
    std::optional<std::string> expected;
  } cases[] = {
      {R"(setup.exe /S --install-dir "C:\Games\KORVALIS")", R"(C:\Games\KORVALIS)"},
      {"setup.exe --install-dir", std::nullopt},
      {R"(setup.exe --install-dir=C:\X)", std::nullopt},
      {"setup.exe --install-dir A --install-dir B", "A"},
      {"setup.exe --install-dir --install-dir B", "--install-dir"},
      {R"(setup.exe --install-dir "")", ""},
      {"setup.exe --INSTALL-DIR A", std::nullopt},
      {"setup.exe", std::nullopt},
      {R"(setup.exe --install-dir " spaced ")", " spaced "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_dir_from_arguments(platform::split_command_line(c.command_line)), c.expected)
        << c.command_line;
  }
}

TEST(LaunchModes, SupportLogSwitch) {
  const struct {
    std::string command_line;
    std::optional<LogSwitch> expected;
  } cases[] = {
      {"setup.exe", std::nullopt},
      {"setup.exe /LOG", LogSwitch{}},
      {"setup.exe /log /S", LogSwitch{}},
      {"setup.exe /LOG=", LogSwitch{}},
      {R"(setup.exe "/LOG=C:\Temp\my log.txt")", LogSwitch{R"(C:\Temp\my log.txt)"}},
      {R"(setup.exe /Log="C:\a b.log")", LogSwitch{R"(C:\a b.log)"}},
      {"setup.exe /LOG=a.log /LOG=b.log", LogSwitch{"a.log"}},
      {"setup.exe /LOGFILE /LOG=b.log", LogSwitch{"b.log"}},  // not the switch: the next one is
      {"setup.exe -LOG /LOGS", std::nullopt},
      {"/LOG", std::nullopt},  // the program itself is no switch
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support_log_switch(platform::split_command_line(c.command_line)), c.expected)
        << c.command_line;
  }
}

// The answer is the parent folder of the path, without the doubled separator in the second case. A
// bare file name has no parent, and a failed path lookup has no path, so both fall back to the
// default install folder.
TEST(LaunchModes, CurrentDirIsTheExecutablesFolder) {
  using Path = std::expected<std::string, std::error_code>;
  EXPECT_EQ(folder_of_executable(Path("/home/u/Downloads/setup.exe")), "/home/u/Downloads");
  EXPECT_EQ(folder_of_executable(Path("/home/u//setup.exe")), "/home/u");
  EXPECT_EQ(folder_of_executable(Path("/setup.exe")), "/");
  EXPECT_EQ(folder_of_executable(Path("setup.exe")), platform::default_install_dir());
  // The lookup failure is passed in as a value, so the fallback can be tested without making the
  // system call fail.
  EXPECT_EQ(folder_of_executable(std::unexpected(std::make_error_code(std::errc::io_error))),
            platform::default_install_dir());
}

}  // namespace
}  // namespace korvalis
