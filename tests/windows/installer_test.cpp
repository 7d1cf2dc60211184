// The shipping installer under Wine, watched from outside: without a web view runtime it offers
// to install one and, declined, says where to get it and ends with 101; with one, its window is
// frameless, fixed in size, centred, titled, sized in logical pixels for the display's scale, and a
// system close ends it with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/win32/wide.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/running_installer.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

using platform::win32::from_wide;
using testing::message_box_text;
using testing::ScopedVariable;
using testing::window_text;

constexpr const char* kFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

class RunningInstaller : public testing::RunningInstaller {
 public:
  explicit RunningInstaller(const std::filesystem::path& error_file)
      : testing::RunningInstaller(testing::installer_program(), {}, error_file) {}
};

class InstallerTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
};

TEST_F(InstallerTest, WithoutRuntimeOffersItAndDeclinedExplainsAndEndsWith101) {
  // Nothing registered in the prefix, and a chosen folder without the runtime in it.
  for (const std::optional<std::string>& chosen :
       {std::optional<std::string>(), std::optional(from_wide(folder_.path().native()))}) {
    SCOPED_TRACE(chosen.value_or("no folder chosen"));
    ScopedVariable variable(kFolderVariable, chosen);
    const std::filesystem::path errors = folder_ / "errors.txt";
    RunningInstaller installer(errors);
    HWND offer = installer.wait_for_message_box();
    ASSERT_NE(offer, nullptr) << "no offer";
    EXPECT_EQ(window_text(offer), "KORVALIS Installer");
    const std::string question = message_box_text(offer);
    EXPECT_NE(question.find("не установлена"), std::string::npos) << question;
    EXPECT_NE(question.find("Установить её сейчас?"), std::string::npos) << question;
    ASSERT_TRUE(testing::answer_message_box(offer, IDNO));

    HWND box = installer.wait_for_message_box();
    ASSERT_NE(box, nullptr) << "no message box";
    const std::string text = message_box_text(box);
    EXPECT_NE(text.find("WebView2 Runtime"), std::string::npos) << text;
    EXPECT_NE(text.find("не установлена"), std::string::npos) << text;
    EXPECT_EQ(text.find("Не удалось установить"), std::string::npos) << text;
    EXPECT_NE(text.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
              std::string::npos)
        << text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(installer.wait_for_exit(), 101);
    const std::string written = testing::read_file(errors);
    EXPECT_TRUE(written.starts_with("error while running the application: ")) << written;
    EXPECT_EQ(std::ranges::count(written, '\n'), 1) << written;
  }
}

// The display's scale of the prefix, set for one test and put back.
class ScopedDisplayScale {
 public:
  explicit ScopedDisplayScale(DWORD dpi) { set(dpi); }
  // Writes 96, the value for 100 %, rather than a remembered one, so the prefix is expected to be
  // at that scale beforehand.
  ~ScopedDisplayScale() { set(96); }

 private:
  static void set(DWORD dpi) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi,
                    sizeof(dpi));
  }
};

TEST_F(InstallerTest, WindowIsFramelessFixedCentredAndScaled) {
  // Physical pixels, as the installer itself sees them.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ScopedVariable variable(kFolderVariable,
                          from_wide(testing::build_output(build_paths::kSilentRuntime).native()));
  const struct {
    DWORD dpi;
    int width;
    int height;
  } cases[] = {{96, 854, 440}, {144, 1281, 660}};
  for (const auto& scale : cases) {
    SCOPED_TRACE("dpi " + std::to_string(scale.dpi));
    ScopedDisplayScale display(scale.dpi);
    RunningInstaller installer(folder_ / "errors.txt");
    HWND window = installer.wait_for_window(L"KorvalisInstallerWindow");
    ASSERT_NE(window, nullptr) << "no installer window";
    EXPECT_EQ(window_text(window), "KORVALIS Installer");

    RECT client{};
    RECT outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right - client.left, scale.width);
    EXPECT_EQ(client.bottom - client.top, scale.height);
    // No frame: the window is its client area.
    EXPECT_EQ(outer.right - outer.left, scale.width);
    EXPECT_EQ(outer.bottom - outer.top, scale.height);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0u);

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcWork;
    EXPECT_LE(std::abs((outer.left - area.left) - (area.right - outer.right)), 1);
    EXPECT_LE(std::abs((outer.top - area.top) - (area.bottom - outer.bottom)), 1);

    // Alt+F4 or the taskbar's close: the process ends at once with 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(installer.wait_for_exit(), 0);
  }
}

}  // namespace
}  // namespace korvalis
