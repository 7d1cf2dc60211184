// Every PowerShell script the product makes, run unchanged in a real PowerShell 7 with recording
// stand-ins for what only Windows has (powershell_driver.ps1), for folder names full of the
// characters that PowerShell treats specially: each script parses, and the values that reach the
// registry, the shortcut and the deletions are exactly the folder's own.
//
// Windows PowerShell 5.1, which runs these scripts on users' machines, reads them by the same
// rules: the same five characters are single quotes (U+0027 and the typographic U+2018 to U+201B,
// each doubled to stand for itself), a single-quoted string keeps `$( )`, backticks, `;`, `&`,
// `%` and brackets literal, and -Path takes `[ ]` as wildcards where -LiteralPath does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cmake/build_paths.hpp"
#include "core/install/uninstall_registration.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/paths.hpp"
#include "core/system/removal.hpp"
#include "core/system/self_deletion.hpp"
#include "core/system/shortcut.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::system {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempFolder;

const std::string kUninstallKey =
    "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KORVALIS";

// Installation folders as a user may name them on Windows (none of `"*:<>?|` after the drive).
const std::vector<std::string> kFolders{
    "C:\\Games\\Jack's games",
    "C:\\Игры\\\u2018KORVALIS\u2019 \u201A\u0431\u0435\u0442\u0430\u201B 2",
    "C:\\Games\\$(Remove-Item -LiteralPath $HOME) & `whoami` ; %PATH%",
    "C:\\x'; Remove-Item -LiteralPath '..\\victim",
    "D:\\[Games] 100% & [1]",
    "C:\\Games\\a`'b``\u2019\u2019'",
    "C:\\\u2019'\u2018\u201B\u201A",
    "C:\\Games\\$env:USERNAME @{a=1} $null",
};

// PowerShell 7 as the set-up installs it (the dotnet global tool), or the first on PATH.
std::optional<fs::path> find_pwsh() {
  if (const auto path = platform::environment_variable("PATH")) {
    std::size_t start = 0;
    while (start <= path->size()) {
      const std::size_t end = std::min(path->find(':', start), path->size());
      const fs::path candidate = fs::path(path->substr(start, end - start)) / "pwsh";
      if (end > start && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
      start = end + 1;
    }
  }
  if (const auto home = platform::environment_variable("HOME")) {
    const fs::path candidate = fs::path(*home) / ".dotnet" / "tools" / "pwsh";
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

struct ScriptRun {
  std::string label;
  std::string script;
  fs::path home;  // the Desktop is home/Desktop while the script runs
  json calls;     // what must reach the stand-ins, in order
};

json remove_item(std::string_view literal_path, bool recurse) {
  json call{{"command", "Remove-Item"},
            {"LiteralPath", literal_path},
            {"Force", true},
            {"ErrorAction", "SilentlyContinue"}};
  if (recurse)
    call["Recurse"] = true;
  return call;
}

json set_value(std::string_view name, std::string_view value) {
  return {
      {"command", "Set-ItemProperty"}, {"Path", kUninstallKey}, {"Name", name}, {"Value", value}};
}

// The five scripts that carry `folder`, or the user's Desktop named like it.
std::vector<ScriptRun> runs_for(const std::string& folder, const fs::path& home) {
  const std::string desktop_link = platform::path_to_utf8(home / "Desktop") + "\\KORVALIS.lnk";
  const std::string executable = folder + "\\korvalis_installer (1).exe";
  return {
      {"registration of " + folder, install::uninstall_registration_script(folder), home,
       json::array({{{"command", "New-Item"}, {"Path", kUninstallKey}, {"Force", true}},
                    set_value("DisplayName", "KORVALIS Launcher"),
                    set_value("DisplayIcon", folder + "\\korvalis_launcher.exe,0"),
                    set_value("UninstallString",
                              platform::quote_command_line_argument(folder + "\\uninstall.exe")),
                    set_value("Publisher", "KORVALIS")})},
      {"shortcut to " + folder,
       create_shortcut_script(folder, executable, platform::PathStyle::Windows), home,
       json::array({{{"command", "New-Object"}, {"ComObject", "WScript.Shell"}},
                    {{"command", "CreateShortcut"}, {"PathLink", desktop_link}},
                    {{"command", "Save"},
                     {"TargetPath", folder + "\\korvalis_launcher.exe"},
                     {"Arguments", ""},
                     {"WorkingDirectory", folder},
                     {"IconLocation", executable + ",0"}}})},
      {"shortcut removal from the Desktop of " + home.string(),
       std::string(remove_shortcut_script()), home,
       json::array({remove_item(desktop_link, false)})},
      {"self-deletion in " + folder, self_deletion_script(executable, folder), home,
       json::array({{{"command", "Start-Sleep"}, {"Seconds", 3}},
                    remove_item(executable, false),
                    remove_item(folder, true)})},
      // No process has this id, so the wait ends at once; the folder is not there either, so one
      // try is all the loop makes.
      {"web view data cleanup of " + folder, local_data_cleanup_script(2147483600, folder), home,
       json::array({remove_item(folder, true)})},
  };
}

// Runs every script in one PowerShell process and returns its results, one per run.
json run_in_pwsh(const fs::path& pwsh, const std::vector<ScriptRun>& runs, const fs::path& work) {
  json cases = json::array();
  for (const ScriptRun& run : runs)
    cases.push_back({{"script", run.script}, {"home", platform::path_to_utf8(run.home)}});
  testing::write_file(work / "cases.json", cases.dump());
  // The work folder is the test's own temporary folder: no quote in its path.
  const std::string command =
      "env -u XDG_CONFIG_HOME POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off "
      "timeout 300 '" +
      pwsh.string() + "' -NoProfile -NonInteractive -File '" + build_paths::kPowershellDriver +
      "' '" + (work / "cases.json").string() + "' '" + (work / "results.json").string() + "' >'" +
      (work / "pwsh.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0 || !fs::exists(work / "results.json")) {
    ADD_FAILURE() << "pwsh ended with " << status << ":\n" << testing::read_file(work / "pwsh.log");
    return json::array();
  }
  return json::parse(testing::read_file(work / "results.json"));
}

TEST(PowerShellScripts, ParseAndCarryEveryFolderNameExactly) {
  const auto pwsh = find_pwsh();
  ASSERT_TRUE(pwsh) << "PowerShell 7 (pwsh) is missing; scripts/setup.sh installs it";
  TempFolder temp;
  std::vector<ScriptRun> runs;
  for (std::size_t index = 0; index < kFolders.size(); ++index) {
    const std::string& folder = kFolders[index];
    // The user's home folder named like the installation folder's last component.
    const fs::path home = temp.path() / "homes" / std::to_string(index) /
                          platform::path_from_utf8(folder.substr(folder.rfind('\\') + 1));
    fs::create_directories(home / "Desktop");
    for (ScriptRun& run : runs_for(folder, home))
      runs.push_back(std::move(run));
  }
  const std::string executable = kFolders[0] + "\\uninstall.exe";
  runs.push_back({"self-deletion of the file alone", self_deletion_script(executable, std::nullopt),
                  temp.path(),
                  json::array({{{"command", "Start-Sleep"}, {"Seconds", 3}},
                               remove_item(executable, false)})});
  runs.push_back({"removal of the installed-programs entry",
                  std::string(uninstall_entry_removal_script()), temp.path(),
                  json::array({{{"command", "Remove-Item"},
                                {"Path", kUninstallKey},
                                {"Recurse", true},
                                {"Force", true},
                                {"ErrorAction", "SilentlyContinue"}}})});

  const json results = run_in_pwsh(*pwsh, runs, temp.path());
  ASSERT_EQ(results.size(), runs.size());
  for (std::size_t index = 0; index < runs.size(); ++index) {
    const ScriptRun& run = runs[index];
    const json& result = results[index];
    EXPECT_EQ(result["parseErrors"], json::array()) << run.label << "\n" << run.script;
    EXPECT_EQ(result["failure"], nullptr) << run.label << "\n" << run.script;
    EXPECT_EQ(result["calls"], run.calls) << run.label << "\n" << run.script;
  }
}

}  // namespace
}  // namespace korvalis::system
