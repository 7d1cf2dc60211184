// The uninstall registration script, byte for byte, and its start through PowerShell.
#include "core/install/uninstall_registration.hpp"

#include <gtest/gtest.h>

#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

// Checks the registration in two steps: the script text for a table of folders, then the arguments
// with which PowerShell is started. The expected script is built here from already escaped values,
// so the escaping under test is spelled out in the table and not computed a second time.
std::string expected_script(const std::string& icon, const std::string& uninstaller) {
  return "$key = 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KORVALIS'; "
         "New-Item -Path $key -Force | Out-Null; "
         "Set-ItemProperty -Path $key -Name 'DisplayName' -Value 'KORVALIS Launcher'; "
         "Set-ItemProperty -Path $key -Name 'DisplayIcon' -Value '" +
         icon +
         "'; "
         "Set-ItemProperty -Path $key -Name 'UninstallString' -Value '" +
         uninstaller +
         "'; "
         "Set-ItemProperty -Path $key -Name 'Publisher' -Value 'KORVALIS'";
}

TEST(UninstallRegistration, ScriptHoldsTheFolderQuotedInBothValues) {
  const struct {
    std::string folder;
    std::string icon;
    std::string uninstaller;
  } cases[] = {
      {"C:\\Games\\KORVALIS", "C:\\Games\\KORVALIS\\korvalis_launcher.exe,0",
       "C:\\Games\\KORVALIS\\uninstall.exe"},
      {"D:\\", "D:\\\\korvalis_launcher.exe,0", "D:\\\\uninstall.exe"},
      {"C:\\Games\\KORVALIS\\", "C:\\Games\\KORVALIS\\\\korvalis_launcher.exe,0",
       "C:\\Games\\KORVALIS\\\\uninstall.exe"},
      {"C:\\Jack's games", "C:\\Jack''s games\\korvalis_launcher.exe,0",
       "\"C:\\Jack''s games\\uninstall.exe\""},
      {"C:\\Jack\u2019s\\$env:X", "C:\\Jack\u2019\u2019s\\$env:X\\korvalis_launcher.exe,0",
       "C:\\Jack\u2019\u2019s\\$env:X\\uninstall.exe"},
      // Windows runs this value as a command line, so a path with blanks is quoted there.
      {"D:\\My Games\\KORVALIS", "D:\\My Games\\KORVALIS\\korvalis_launcher.exe,0",
       "\"D:\\My Games\\KORVALIS\\uninstall.exe\""},
      {"x'; Remove-Item C:\\ -Recurse; '",
       "x''; Remove-Item C:\\ -Recurse; ''\\korvalis_launcher.exe,0",
       "\"x''; Remove-Item C:\\ -Recurse; ''\\uninstall.exe\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uninstall_registration_script(c.folder), expected_script(c.icon, c.uninstaller))
        << c.folder;
}

TEST(UninstallRegistration, StartsTheScriptHiddenAndIgnoresAMissingPowerShell) {
  testing::TempFolder temp;
  testing::RecordingPrograms programs(temp.path(), {"powershell"});
  register_uninstall_entry("C:\\Games\\KORVALIS");
  const auto starts = programs.starts(1);
  ASSERT_EQ(starts.size(), 1u);
  // The whole script travels as one argument after -Command, so its blanks and quotes do not split
  // it.
  EXPECT_EQ(starts[0].arguments,
            (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                      uninstall_registration_script("C:\\Games\\KORVALIS")}));

  programs.remove("powershell");
  // PATH is narrowed to the folder powershell was just removed from, so one installed elsewhere on
  // the machine cannot be found.
  setenv("PATH", programs.bin_folder().c_str(), 1);
  register_uninstall_entry("C:\\Games\\KORVALIS");  // returns quietly
}

}  // namespace
}  // namespace korvalis::install
