// The browser's own keys, for runtimes that cannot switch them off: the page uses none of them.
#include "core/shell/webview2/webview2_app.hpp"

namespace korvalis::shell::webview2 {
namespace {

// Select all, copy, paste, cut, undo and redo keep working in the page's fields.
bool is_editing_key(UINT key) {
  return key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Y' || key == 'Z';
}

}  // namespace

bool is_browser_key(UINT key, bool control, bool alt) {
  if (key >= VK_BROWSER_BACK && key <= VK_BROWSER_HOME)
    return true;
  // F5 reload, F3 find, F7 caret browsing, F11 full screen, F12 developer tools, with or without
  // modifiers; Alt+F4 stays the system's close.
  if (key >= VK_F1 && key <= VK_F24)
    return !(alt && key == VK_F4);
  // Back, forward and home; the system menu's keys stay the system's.
  if (alt)
    return !control && (key == VK_LEFT || key == VK_RIGHT || key == VK_HOME);
  // Reload, print, find, save, history, downloads, view source, zoom, tabs.
  if (control)
    return ((key >= 'A' && key <= 'Z') && !is_editing_key(key)) || (key >= '0' && key <= '9') ||
           key == VK_OEM_PLUS || key == VK_OEM_MINUS || key == VK_ADD || key == VK_SUBTRACT ||
           (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) || key == VK_TAB || key == VK_PRIOR ||
           key == VK_NEXT;
  return false;
}

}  // namespace korvalis::shell::webview2
