// What a removal leaves behind: the uninstaller started in its own folder keeps no process of its
// own in that folder (the web view's nor the scripts'), still takes a relative folder from where
// it was started, and has the web view's data under the local application data deleted once the
// process has ended.
#include <gtest/gtest.h>

#include "tests/windows/support/windows_test_support.hpp"
// After <windows.h>, which the one above brings.
#include <knownfolders.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

#include "cmake/build_paths.hpp"
#include "core/app_identifier.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/system/self_deletion.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/standin_session.hpp"

namespace korvalis {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::win32::from_wide;
using platform::win32::to_wide;
using testing::ScopedVariable;
using testing::StandInSession;
using testing::write_file;

fs::path local_app_data() {
  wchar_t* local = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const fs::path folder = local == nullptr ? fs::path() : fs::path(local);
  CoTaskMemFree(local);
  return folder;
}

bool same_folder(const std::string& text, const fs::path& folder) {
  std::error_code error;
  return fs::equivalent(fs::path(to_wide(text)), folder, error);
}

TEST(UninstallerLeftovers, NothingStaysInTheFolderAndTheLocalDataGoesAfterTheProcess) {
  testing::TempFolder temp;
  const fs::path installation = temp / "Games/KORVALIS";
  write_file(installation / "korvalis_launcher.exe", "MZ");
  write_file(installation / "resources/app.dat", "data");
  const fs::path uninstaller = installation / "uninstall.exe";
  fs::copy_file(testing::build_output(build_paths::kInstaller), uninstaller);

  testing::SystemProgramStandIn powershell("WindowsPowerShell\\v1.0\\powershell.exe");
  const fs::path log = temp / "starts.jsonl";
  ScopedVariable record_file("KORVALIS_RECORD_FILE", from_wide(log.native()));
  ScopedVariable runtime("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                         from_wide(testing::standin_runtime_folder().native()));
  const std::wstring pipe = StandInSession::unique_pipe_name();
  ScopedVariable pipe_variable("KORVALIS_STANDIN_PIPE", from_wide(pipe));

  // Started in its own folder, as from the Explorer.
  const std::vector<std::string> parts{from_wide(uninstaller.native())};
  std::wstring command_line = to_wide(platform::build_command_line(parts));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(uninstaller.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, nullptr, installation.c_str(), &startup,
                             &process))
      << GetLastError();
  const fs::path local_data = local_app_data() / to_wide(kAppIdentifier);
  {
    StandInSession session(StandInSession::InProcess{}, pipe);
    const json environment = session.state()["environment"];
    EXPECT_FALSE(same_folder(environment["currentFolder"], installation)) << environment.dump();
    const fs::path user_data(to_wide(environment["userDataFolder"].get<std::string>()));
    EXPECT_EQ(user_data.parent_path(), local_data) << environment.dump();

    // The folder relative to where the uninstaller was started.
    const json reply = session.invoke("uninstall", {{"targetPath", "."}}, std::chrono::seconds(60));
    EXPECT_TRUE(reply.contains("ok") && reply["ok"].is_null()) << reply.dump();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(installation))
      left.insert(from_wide(entry.path().filename().native()));
    EXPECT_EQ(left, std::set<std::string>{"uninstall.exe"});

    const auto scripts = testing::read_records(log, 3);
    ASSERT_EQ(scripts.size(), 3u);
    const std::string cleanup =
        system::local_data_cleanup_script(process.dwProcessId, from_wide(local_data.native()));
    int cleanups = 0;
    for (const json& start : scripts) {
      EXPECT_FALSE(same_folder(start["cwd"], installation)) << start.dump();
      cleanups += start["argv"].back() == cleanup ? 1 : 0;
    }
    EXPECT_EQ(cleanups, 1) << "no cleanup of " << local_data.string();

    session.call_ending_process("close_app");
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  EXPECT_EQ(exit_code, 0u);
  TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // The self-deletion follows, from the root folder.
  const auto starts = testing::read_records(log, 4);
  ASSERT_EQ(starts.size(), 4u);
  EXPECT_EQ(starts.back()["cwd"], "C:\\") << starts.back().dump();
  fs::remove_all(local_data);
}

}  // namespace
}  // namespace korvalis
