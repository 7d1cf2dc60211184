// Finds the picker by its dialog class among the process's windows; its name box is the common
// dialogs' edit control 1152, which Wine's item dialog keeps too.
#include "tests/windows/standin_runtime/folder_dialog.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "tests/windows/standin_runtime/com.hpp"

namespace korvalis::standin {
namespace {

constexpr int kNameBox = 1152;
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kSecondOk = std::chrono::milliseconds(1500);

HWND find_dialog() {
  struct Search {
    DWORD process = GetCurrentProcessId();
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        std::array<wchar_t, 16> name{};
        GetClassNameW(window, name.data(), static_cast<int>(name.size()));
        if (owner != search.process || !IsWindowVisible(window) ||
            std::wstring_view(name.data()) != L"#32770")
          return TRUE;
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for(const std::chrono::steady_clock::time_point deadline) {
  HWND dialog = find_dialog();
  while (dialog == nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
    dialog = find_dialog();
  }
  return dialog;
}

bool wait_until_closed(HWND dialog, const std::chrono::steady_clock::time_point deadline) {
  while (IsWindow(dialog) && IsWindowVisible(dialog)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace

nlohmann::json drive_folder_dialog(const nlohmann::json& request) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(request.value("timeoutMs", 20000));
  HWND dialog = wait_for(deadline);
  if (dialog == nullptr)
    return {{"error", "no folder dialog showed"}};
  std::array<wchar_t, 256> title{};
  GetWindowTextW(dialog, title.data(), static_cast<int>(title.size()));
  const nlohmann::json folder = request.value("folder", nlohmann::json());
  if (folder.is_string()) {
    // Sent, not set directly: the dialog's thread owns the control and answers in its own loop.
    const std::wstring text = wide(folder.get<std::string>());
    DWORD_PTR ignored = 0;
    if (SendMessageTimeoutW(GetDlgItem(dialog, kNameBox), WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                            &ignored) == 0)
      return {{"error", "the dialog's name box did not take the folder"}};
    // A dialog that goes into the typed folder instead of taking it takes it at the next OK.
    for (int press = 0; press < 3 && IsWindow(dialog) && IsWindowVisible(dialog); ++press) {
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      wait_until_closed(dialog, std::min(deadline, std::chrono::steady_clock::now() + kSecondOk));
    }
  } else {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  return {{"ok", {{"title", utf8(title.data())}, {"closed", wait_until_closed(dialog, deadline)}}}};
}

}  // namespace korvalis::standin
