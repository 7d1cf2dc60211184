// The shipping installer under Wine, watched from outside: without a web view runtime it says so
// in a message box and ends with 101; with one, its window is frameless, fixed in size, centred,
// titled, sized in logical pixels for the display's scale, and a system close ends it with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/win32/wide.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

using platform::win32::from_wide;
using platform::win32::to_wide;
using testing::ScopedVariable;

constexpr const char* kFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr std::chrono::seconds kPatience{60};

// The installer started with its standard error in a file, watched until it ends.
class RunningInstaller {
 public:
  explicit RunningInstaller(const std::filesystem::path& error_file) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    error_ = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::filesystem::path program = testing::installer_program();
    const std::vector<std::string> parts{from_wide(program.native())};
    std::wstring command_line = to_wide(platform::build_command_line(parts));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error_;
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process_)) {
      ADD_FAILURE() << "cannot start " << program.string() << ": " << GetLastError();
    }
  }
  ~RunningInstaller() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(error_);
  }
  RunningInstaller(const RunningInstaller&) = delete;
  RunningInstaller& operator=(const RunningInstaller&) = delete;

  // The process's visible top-level window of `window_class`, waited for.
  HWND wait_for_window(const wchar_t* window_class) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && process_.hProcess != nullptr) {
      Search search{process_.dwProcessId, window_class, nullptr};
      EnumWindows(&Search::visit, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr)
        return search.found;
      if (WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0)
        break;
    }
    return nullptr;
  }

  int wait_for_exit() const {
    if (process_.hProcess == nullptr ||
        WaitForSingleObject(process_.hProcess, static_cast<DWORD>(kPatience.count() * 1000)) !=
            WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  struct Search {
    DWORD process_id;
    const wchar_t* window_class;
    HWND found;

    static BOOL CALLBACK visit(HWND window, LPARAM data) {
      auto& search = *reinterpret_cast<Search*>(data);
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      wchar_t name[64]{};
      GetClassNameW(window, name, 64);
      if (owner == search.process_id && IsWindowVisible(window) &&
          std::wstring_view(name) == search.window_class) {
        search.found = window;
        return FALSE;
      }
      return TRUE;
    }
  };

  HANDLE error_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
};

std::string window_text(HWND window) {
  wchar_t text[1024]{};
  GetWindowTextW(window, text, 1024);
  return from_wide(text);
}

class InstallerTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
};

TEST_F(InstallerTest, WithoutRuntimeExplainsInRussianAndEndsWith101) {
  // Nothing registered in the prefix, and a chosen folder without the runtime in it.
  for (const std::optional<std::string>& chosen :
       {std::optional<std::string>(), std::optional(from_wide(folder_.path().native()))}) {
    SCOPED_TRACE(chosen.value_or("no folder chosen"));
    ScopedVariable variable(kFolderVariable, chosen);
    const std::filesystem::path errors = folder_ / "errors.txt";
    RunningInstaller installer(errors);
    HWND box = installer.wait_for_window(L"#32770");
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_EQ(window_text(box), "KORVALIS Installer");
    const std::string text = window_text(GetDlgItem(box, 0xFFFF));
    EXPECT_NE(text.find("WebView2 Runtime"), std::string::npos) << text;
    EXPECT_NE(text.find("не установлена"), std::string::npos) << text;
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
