// Starting an installer and watching its windows from outside.
#include "tests/windows/support/running_installer.hpp"

#include <gtest/gtest.h>

#include "core/platform/win32/wide.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis::testing {
namespace {

using platform::win32::from_wide;

// Runs an installer as a child process and observes it through the window manager and its process
// handle alone. The public waits all end in wait_for, which enumerates the top-level windows again
// and again with this search until one matches, the process ends or the time is up. The window
// found can then be passed to the free functions, which press its buttons or read its text. The
// destructor kills whatever is still running, so no installer outlives its test.
struct Search {
  DWORD process_id;
  const wchar_t* window_class;
  const wchar_t* title;  // any when null
  HWND found;

  static BOOL CALLBACK visit(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // The buffers start zeroed, so a failed call leaves an empty string that matches no real name.
    // Longer names are cut to 63 characters, titles to 127.
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    wchar_t title[128]{};
    GetWindowTextW(window, title, 128);
    if (owner == search.process_id && IsWindowVisible(window) &&
        std::wstring_view(name) == search.window_class &&
        (search.title == nullptr || std::wstring_view(title) == search.title)) {
      search.found = window;
      // FALSE ends the enumeration at the first match, so a later window cannot replace it.
      return FALSE;
    }
    return TRUE;
  }
};

}  // namespace

RunningInstaller::RunningInstaller(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& error_file) {
  // The child can use the handle only if it is inheritable and the process is started with
  // inheritance on, hence the `true` passed to start_process.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  error_ = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring command_line = program_command_line(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error_;
  if (!start_process(program, command_line, true, startup, process_)) {
    ADD_FAILURE() << "cannot start " << program.string() << ": " << GetLastError();
  }
}

RunningInstaller::~RunningInstaller() {
  if (process_.hProcess != nullptr) {
    TerminateProcess(process_.hProcess, 1);
    // TerminateProcess returns before the process is gone; the wait lets it release its files
    // first.
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  CloseHandle(error_);
}

HWND RunningInstaller::wait_for_message_box(std::chrono::seconds patience) const {
  return wait_for_dialog(L"KORVALIS Installer", patience);
}

HWND RunningInstaller::wait_for_dialog(const wchar_t* title, std::chrono::seconds patience) const {
  return wait_for(L"#32770", title, patience);
}

HWND RunningInstaller::wait_for_window(const wchar_t* window_class,
                                       std::chrono::seconds patience) const {
  return wait_for(window_class, nullptr, patience);
}

HWND RunningInstaller::wait_for(const wchar_t* window_class, const wchar_t* title,
                                std::chrono::seconds patience) const {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline && process_.hProcess != nullptr) {
    Search search{process_.dwProcessId, window_class, title, nullptr};
    EnumWindows(&Search::visit, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr)
      return search.found;
    // The wait is also the pause between two looks, and it ends at once when the process exits.
    if (WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0)
      break;
  }
  return nullptr;
}

int RunningInstaller::wait_for_exit(std::chrono::seconds patience) const {
  // Milliseconds are needed here: 60 seconds become 60000. A process that never started gives -1
  // as well.
  if (process_.hProcess == nullptr ||
      WaitForSingleObject(process_.hProcess, static_cast<DWORD>(patience.count() * 1000)) !=
          WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<int>(code);
}

bool answer_message_box(HWND box, int button) {
  // Posted, not sent, so the test does not block while the box acts on it. The high word of zero
  // means a button click, the low word is the button's id.
  PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
  // 200 rounds of 50 ms give the box about 10 seconds to close.
  for (int wait = 0; wait < 200 && IsWindow(box); ++wait)
    Sleep(50);
  return !IsWindow(box);
}

std::string window_text(HWND window) {
  wchar_t text[4096]{};
  GetWindowTextW(window, text, 4096);
  return from_wide(text);
}

std::string message_box_text(HWND box) {
  // 0xFFFF is the id of the control with the message in a system message box. If there is no such
  // control, the result is an empty string.
  return window_text(GetDlgItem(box, 0xFFFF));
}

}  // namespace korvalis::testing
