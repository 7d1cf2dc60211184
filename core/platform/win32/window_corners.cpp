// Rounded corners through the desktop window manager's corner preference.
#include <windows.h>

#include "core/platform/win32/system_library.hpp"
#include "core/platform/window_corners.hpp"

namespace korvalis::platform {
namespace {

constexpr DWORD kWindowCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kRound = 2;                    // DWMWCP_ROUND

using DwmSetWindowAttributeFunction = HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD);

}  // namespace

void request_rounded_corners(void* native_window) noexcept {
  auto* set_attribute =
      win32::system_function<DwmSetWindowAttributeFunction>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (set_attribute == nullptr)
    return;
  const DWORD preference = kRound;
  // Systems before Windows 11 refuse the attribute; their corners simply stay square.
  (void)set_attribute(static_cast<HWND>(native_window), kWindowCornerPreference, &preference,
                      sizeof(preference));
}

}  // namespace korvalis::platform
