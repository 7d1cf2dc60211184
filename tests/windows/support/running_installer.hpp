// An installer started from a test with its standard error in a file, watched from outside: its
// windows and message boxes, their texts and buttons, and how it ends.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace korvalis::testing {

class RunningInstaller {
 public:
  RunningInstaller(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& error_file);
  ~RunningInstaller();
  RunningInstaller(const RunningInstaller&) = delete;
  RunningInstaller& operator=(const RunningInstaller&) = delete;

  // The process's visible top-level window of `window_class` ("#32770": a message box), waited
  // for until the process ends or `patience` has passed.
  HWND wait_for_window(const wchar_t* window_class,
                       std::chrono::seconds patience = std::chrono::seconds(60)) const;
  // The installer's own message box (a dialog titled "KORVALIS Installer"), not another dialog
  // such as the progress of the runtime's installation.
  HWND wait_for_message_box(std::chrono::seconds patience = std::chrono::seconds(60)) const;
  // A dialog of the installer titled `title`.
  HWND wait_for_dialog(const wchar_t* title,
                       std::chrono::seconds patience = std::chrono::seconds(60)) const;
  // The exit code, or -1 when it has not ended within `patience`.
  int wait_for_exit(std::chrono::seconds patience = std::chrono::seconds(60)) const;

 private:
  HWND wait_for(const wchar_t* window_class, const wchar_t* title,
                std::chrono::seconds patience) const;

  HANDLE error_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
};

// Presses `button` (IDYES, IDNO, IDOK) of the message box `box` and waits until it is gone; false
// when it stays.
bool answer_message_box(HWND box, int button);

// A window's text, and that of a message box's message.
std::string window_text(HWND window);
std::string message_box_text(HWND box);

}  // namespace korvalis::testing
