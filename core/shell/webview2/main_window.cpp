// The window "main": a frameless popup sized in logical pixels for its monitor's scale.
#include <string>

#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/webview2_app.hpp"

namespace korvalis::shell::webview2 {
namespace {

constexpr const wchar_t* kWindowClass = L"KorvalisInstallerWindow";
constexpr int kIconResource = 1;  // the icon group of the executable's resources
// The colour the page paints first (its splash), shown wherever the transparent web view has
// not painted yet.
constexpr COLORREF kPageBackground = RGB(0x09, 0x09, 0x0B);

WebView2App* app_of(HWND window) {
  return reinterpret_cast<WebView2App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The configured size in physical pixels at the window's current scale; the frameless window is
// its client area.
SIZE fixed_size(HWND window, const WindowConfig& config) {
  const int dpi = static_cast<int>(GetDpiForWindow(window));
  return {MulDiv(config.width, dpi, USER_DEFAULT_SCREEN_DPI),
          MulDiv(config.height, dpi, USER_DEFAULT_SCREEN_DPI)};
}

// A window that is not resizable keeps its size whatever asks it to change: a double click on a
// caption, the system menu's maximise and size, a maximised show. Returns true when `message`
// was such a request and is answered.
bool keep_fixed_size(HWND window, const WindowConfig& config, UINT message, WPARAM wparam,
                     LPARAM lparam) {
  if (config.resizable)
    return false;
  switch (message) {
    case WM_NCLBUTTONDBLCLK:
      return wparam == HTCAPTION;
    case WM_SYSCOMMAND: {
      const WPARAM command = wparam & 0xFFF0;
      return command == SC_MAXIMIZE || command == SC_SIZE;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE size = fixed_size(window, config);
      info->ptMinTrackSize = info->ptMaxTrackSize = info->ptMaxSize = {size.cx, size.cy};
      return true;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
      if ((position->flags & SWP_NOSIZE) == 0 && !IsIconic(window)) {
        const SIZE size = fixed_size(window, config);
        position->cx = size.cx;
        position->cy = size.cy;
      }
      return false;  // the rest of the change goes on as asked
    }
    default:
      return false;
  }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  WebView2App* app = app_of(window);
  if (app == nullptr)
    return DefWindowProcW(window, message, wparam, lparam);
  if (keep_fixed_size(window, app->context().window, message, wparam, lparam))
    return 0;
  switch (message) {
    case WM_CLOSE:
      // Alt+F4, the taskbar: the process ends here and now, running tasks or not.
      app->exit_process(0);
    case WM_SIZE:
      // Something maximised it all the same (a program's ShowWindow): back, once this is done.
      if (wparam == SIZE_MAXIMIZED && !app->context().window.resizable)
        PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
      app->window_resized(wparam == SIZE_MINIMIZED);
      return 0;
    case WM_MOVE:
      app->window_moved();
      return 0;
    case WM_SETFOCUS:
      app->focus_web_view();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the system proposes the same logical size there.
      const auto* proposed = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                   proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case kDrainQueueMessage:
      app->drain_queue();
      return 0;
    case kFolderDialogMessage:
      app->show_requested_folder_dialog();
      return 0;
    case kWindowDragMessage:
      drag_window(window);
      return 0;
    case WM_TIMER:
      if (wparam != kStartRetryTimer)
        return DefWindowProcW(window, message, wparam, lparam);
      app->retry_start();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool register_window_class(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  window_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // Lives as long as the process, like the class.
  window_class.hbrBackground = CreateSolidBrush(kPageBackground);
  window_class.lpszClassName = kWindowClass;
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Sized for the monitor the window sits on and, if asked, centred on that monitor's work area.
void place_on_monitor(HWND window, const WindowConfig& config) {
  const UINT dpi = GetDpiForWindow(window);
  const int width = MulDiv(config.width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  const int height = MulDiv(config.height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  if (!config.centered) {
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    return;
  }
  const int left = area.left + (area.right - area.left - width) / 2;
  const int top = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The monitor the user is working on: the one under the pointer.
POINT start_point() {
  POINT pointer{};
  GetCursorPos(&pointer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return {monitor.rcWork.left, monitor.rcWork.top};
}

}  // namespace

void drag_window(HWND window) {
  const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  if ((GetAsyncKeyState(button) & 0x8000) == 0)
    return;
  POINT pointer{};
  GetCursorPos(&pointer);
  // The web view holds the mouse; the system's caption drag takes it from here.
  ReleaseCapture();
  SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pointer.x, pointer.y));
}

HWND create_main_window(WebView2App& app) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!register_window_class(instance))
    return nullptr;
  const WindowConfig& config = app.context().window;
  // A popup has no frame and no shadow; without a sizing border it cannot be resized. The
  // system menu and minimise box keep Alt+F4, the taskbar's close and minimise working.
  DWORD style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  if (config.resizable)
    style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  const POINT origin = start_point();
  HWND window = CreateWindowExW(
      WS_EX_APPWINDOW, kWindowClass, platform::win32::to_wide(config.title).c_str(), style,
      origin.x, origin.y, config.width, config.height, nullptr, nullptr, instance, &app);
  if (window == nullptr)
    return nullptr;
  place_on_monitor(window, config);
  if (config.visible) {
    ShowWindow(window, SW_SHOW);
    if (config.focused) {
      SetForegroundWindow(window);
      SetFocus(window);
    }
  }
  return window;
}

}  // namespace korvalis::shell::webview2
