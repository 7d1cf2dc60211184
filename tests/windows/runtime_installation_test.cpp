// The installer on a machine without the WebView2 runtime. Asked, it downloads the bootstrapper
// (a stand-in, served by the test command in four forms) and runs it only when its signature
// verifies up to a trusted root and names Microsoft; the stand-in then installs the stand-in
// runtime for the user and the window opens on it. Refused or failed, the usual message says why
// and where to get the runtime. A silent update installs without any window.
#include <gtest/gtest.h>

#include "tests/windows/support/windows_test_support.hpp"
// After <windows.h>, which the one above brings.
#include <knownfolders.h>
#include <shlobj.h>

#include "cmake/build_paths.hpp"
#include "core/platform/win32/wide.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/running_installer.hpp"
#include "tests/windows/support/standin_session.hpp"

namespace korvalis {
namespace {

namespace fs = std::filesystem;
using platform::win32::from_wide;
using testing::message_box_text;
using testing::ScopedVariable;

// Runs the real installer as a separate process and plays the user: it waits for a window, answers
// it and then looks at what was left behind. The evidence is the exit code, the log, the error
// output, the bootstrapper's own record and the registry key. Variables steer the child process,
// so a test sets them before it creates RunningInstaller. The runtime's key and folder lie outside
// the temporary folder and are shared by the tests, so the fixture clears them before and after.
constexpr const wchar_t* kUserKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Whether the bootstrapper was refused, could not be downloaded or was stopped, the message has to
// show this address.
constexpr const char* kDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

// This is the folder above the versions, so removing it takes every installed version with it.
fs::path user_runtime_location() {
  PWSTR local = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  const fs::path location = fs::path(local) / L"Microsoft" / L"EdgeWebView";
  CoTaskMemFree(local);
  return location;
}

// Looks for the key alone, not its values; a key that cannot be opened for another reason counts
// as absent too.
bool runtime_registered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

class RuntimeInstallation : public ::testing::Test {
 protected:
  // Cleared beforehand as well, since a run that was cut short skips its destructor, and a runtime
  // left by it would keep the offer from appearing.
  RuntimeInstallation() { remove_user_runtime(); }
  ~RuntimeInstallation() override { remove_user_runtime(); }

  static void remove_user_runtime() {
    // The result is ignored because a missing key is the usual case.
    RegDeleteTreeW(HKEY_CURRENT_USER, kUserKey);
    std::error_code ignored;
    // The overload with an error code does not throw on a file error, which matters because the
    // destructor calls this.
    fs::remove_all(user_runtime_location(), ignored);
  }

  std::string utf8(const fs::path& path) const { return from_wide(path.native()); }
  fs::path installer() const { return testing::build_output(build_paths::kInstaller); }
  // No record file means the bootstrapper never ran, and that reads as an empty text. Tests can
  // then compare with "" instead of checking for the file.
  std::string bootstrapper_runs() const {
    return fs::exists(folder_ / "bootstrapper.txt")
               ? testing::read_file(folder_ / "bootstrapper.txt")
               : "";
  }

  // Has to stay the first member: record_ is initialised from it, and members are initialised in
  // the order they are declared.
  testing::TempFolder folder_;
  ScopedVariable no_chosen_runtime_{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", std::nullopt};
  ScopedVariable record_{"KORVALIS_STANDIN_BOOTSTRAPPER_RECORD",
                         utf8(folder_ / "bootstrapper.txt")};
  ScopedVariable runtime_{"KORVALIS_STANDIN_BOOTSTRAPPER_RUNTIME",
                          utf8(testing::standin_runtime_folder())};
  ScopedVariable quick_retries_{"KORVALIS_HTTP_RETRY_DELAY_MS", "50"};
};

TEST_F(RuntimeInstallation, ASignedBootstrapperInstallsTheRuntimeAndTheWindowOpens) {
  ScopedVariable address("KORVALIS_WEBVIEW2_BOOTSTRAPPER_URL",
                         testing::server_address("KORVALIS_TEST_BOOTSTRAPPER_SIGNED"));
  const std::wstring pipe = testing::StandInSession::unique_pipe_name();
  ScopedVariable pipe_variable("KORVALIS_STANDIN_PIPE", from_wide(pipe));
  const fs::path log = folder_ / "support.log";
  testing::RunningInstaller running(installer(), {"/LOG=" + utf8(log)}, folder_ / "errors.txt");
  HWND offer = running.wait_for_message_box();
  // The checks on windows are fatal, because the steps after them need the handle.
  ASSERT_NE(offer, nullptr) << "no offer";
  ASSERT_TRUE(testing::answer_message_box(offer, IDYES));
  {
    // The page's start on the runtime the bootstrapper installed: the window is open.
    testing::StandInSession session(testing::StandInSession::InProcess{}, pipe);
    EXPECT_EQ(session.state()["environment"]["runtimeType"], 0) << session.state().dump();
    // The window has to be closed from here, or the installer would keep running and the wait
    // below would not see a normal exit.
    session.close_window();
  }
  EXPECT_EQ(running.wait_for_exit(), 0);
  // The whole record is compared, so other arguments or a second run would show up as well as no
  // run.
  EXPECT_EQ(bootstrapper_runs(), "/silent /install\n");
  EXPECT_TRUE(runtime_registered());
  // Read after the exit, because the line with the exit code is among those expected.
  const std::string text = testing::read_file(log);
  for (const char* expected :
       {"web view runtime missing", "request GET ", "signature verifies and names Microsoft",
        "the bootstrapper ended with 0x00000000", "(registered)", "exit code 0"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST_F(RuntimeInstallation, ARefusedOrFailedDownloadRunsNothingAndSaysWhy) {
  // The reasons are fragments of the message shown to the user. An unsigned file and one signed
  // under an unknown root share a reason; a valid signature by someone else has its own, naming
  // both the expected and the actual signer.
  const struct {
    const char* name;
    std::string address;
    std::string reason;
  } cases[] = {
      {"another signer", testing::server_address("KORVALIS_TEST_BOOTSTRAPPER_OTHER_SIGNER"),
       "подписан не издателем «Microsoft Corporation», а «KORVALIS Test Publisher»"},
      {"a root nobody trusts", testing::server_address("KORVALIS_TEST_BOOTSTRAPPER_UNTRUSTED_ROOT"),
       "не подписан или его подпись не подтверждается"},
      {"unsigned", testing::server_address("KORVALIS_TEST_BOOTSTRAPPER_UNSIGNED"),
       "не подписан или его подпись не подтверждается"},
      {"the download failing",
       testing::server_address("KORVALIS_TEST_MISSING_SERVER") + "/launcher/launcher-bundle.zip",
       "Сервер вернул ошибку: 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the installer, so it outlives it; the next pass sets the next address for a
    // new process.
    ScopedVariable address("KORVALIS_WEBVIEW2_BOOTSTRAPPER_URL", c.address);
    testing::RunningInstaller running(installer(), {}, folder_ / "errors.txt");
    HWND offer = running.wait_for_message_box();
    ASSERT_NE(offer, nullptr) << "no offer";
    ASSERT_TRUE(testing::answer_message_box(offer, IDYES));
    // The second box is the explanation; it appears after the offer was accepted and the attempt
    // failed.
    HWND box = running.wait_for_message_box();
    ASSERT_NE(box, nullptr) << "no message";
    const std::string text = message_box_text(box);
    EXPECT_NE(text.find("Не удалось установить среду выполнения"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find(kDownloadPage), std::string::npos) << text;
    ASSERT_TRUE(testing::answer_message_box(box, IDOK));
    // A user who accepted the offer but got no runtime ends with 101, here and after stopping the
    // download; a failed silent update has 102.
    EXPECT_EQ(running.wait_for_exit(), 101);
    // The record is shared by the cases in this loop, so a bootstrapper run in one of them would
    // also fail those after it.
    EXPECT_EQ(bootstrapper_runs(), "");
    EXPECT_FALSE(runtime_registered());
  }
}

// A download that never ends: the progress window shows, and its button stops the waiting.
TEST_F(RuntimeInstallation, TheProgressWindowLetsTheUserStopWaiting) {
  ScopedVariable address("KORVALIS_WEBVIEW2_BOOTSTRAPPER_URL",
                         testing::server_address("KORVALIS_TEST_STALLED_DOWNLOAD"));
  testing::RunningInstaller running(installer(), {}, folder_ / "errors.txt");
  HWND offer = running.wait_for_message_box();
  ASSERT_NE(offer, nullptr) << "no offer";
  ASSERT_TRUE(testing::answer_message_box(offer, IDYES));
  // The progress window is a dialog found by its title, not a message box, yet it is answered the
  // same way, with the identifier of its button.
  HWND progress = running.wait_for_dialog(L"Установка Microsoft Edge WebView2 Runtime");
  ASSERT_NE(progress, nullptr) << "no progress window";
  ASSERT_TRUE(testing::answer_message_box(progress, IDCANCEL));
  HWND box = running.wait_for_message_box();
  ASSERT_NE(box, nullptr) << "no message";
  const std::string text = message_box_text(box);
  // Stopping has its own reason in the message, so it is not mistaken for a failed download.
  EXPECT_NE(text.find("установка прервана"), std::string::npos) << text;
  EXPECT_NE(text.find(kDownloadPage), std::string::npos) << text;
  ASSERT_TRUE(testing::answer_message_box(box, IDOK));
  EXPECT_EQ(running.wait_for_exit(), 101);
  // The download never finished, so there was nothing to start.
  EXPECT_EQ(bootstrapper_runs(), "");
}

TEST_F(RuntimeInstallation, ASilentUpdateInstallsWithoutAWindowAndExits0Or102) {
  const fs::path launcher_record = folder_ / "launcher.jsonl";
  ScopedVariable record("KORVALIS_RECORD_FILE", utf8(launcher_record));
  const struct {
    const char* server;
    int exit_code;
  } cases[] = {{"KORVALIS_TEST_FLOW_SERVER", 0}, {"KORVALIS_TEST_MISSING_SERVER", 102}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    ScopedVariable server("KORVALIS_SERVER_URL", testing::server_address(c.server));
    // The folder is named after the server variable, so the failing case cannot find the launcher
    // that the successful one installed.
    const fs::path target = folder_ / c.server;
    const fs::path log = folder_ / (std::string(c.server) + ".log");
    testing::RunningInstaller running(installer(),
                                      {"/S", "--install-dir", utf8(target), "/LOG=" + utf8(log)},
                                      folder_ / "errors.txt");
    // No window is answered before this wait, so an update that asked something would not get to
    // its exit code.
    EXPECT_EQ(running.wait_for_exit(), c.exit_code);
    const std::string text = testing::read_file(log);
    EXPECT_NE(text.find("no web view runtime: the silent update runs without a window"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("exit code " + std::to_string(c.exit_code)), std::string::npos) << text;
    // Checks both directions: the launcher must be there after exit code 0 and must be missing
    // after 102.
    EXPECT_EQ(fs::exists(target / "korvalis_launcher.exe"), c.exit_code == 0);
    if (c.exit_code == 0) {
      EXPECT_TRUE(fs::exists(target / "uninstall.exe"));
      EXPECT_EQ(testing::read_records(launcher_record, 1).size(), 1u) << "the launcher started";
    } else {
      // With no window to show it in, the reason for the failure has to reach the error output.
      EXPECT_NE(testing::read_file(folder_ / "errors.txt").find("silent update failed: "),
                std::string::npos);
    }
  }
  EXPECT_EQ(bootstrapper_runs(), "") << "a silent update offers nothing";
}

}  // namespace
}  // namespace korvalis
