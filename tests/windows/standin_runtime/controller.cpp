// The controller refuses calls from other threads and after Close, as the real one does.
#include "tests/windows/standin_runtime/controller.hpp"

#include <algorithm>
#include <iterator>

#include "tests/windows/standin_runtime/browser_link.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {

// Returns from the enclosing method, so it has to stand before anything that touches the
// controller's state. The thread is checked first, so `closed_` is read only on the environment's
// thread.
#define KORVALIS_CONTROLLER_CALL(method)            \
  if (!ui_thread().is_current()) {                  \
    return refuse_wrong_thread(method);             \
  }                                                 \
  if (closed_) {                                    \
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE); \
  }

namespace {

nlohmann::json color_json(const COREWEBVIEW2_COLOR& color) {
  return {color.A, color.R, color.G, color.B};
}

// The keys a browser acts on (reload, find, print, history, developer tools, back and forward),
// as the runtime's documentation lists them.
bool browser_acts_on(UINT key, bool control, bool alt) {
  // These count whatever modifiers are held, so Ctrl+F5 is a browser key just as F5 is.
  if (key == VK_F3 || key == VK_F5 || key == VK_F7 || key == VK_F12 ||
      (key >= VK_BROWSER_BACK && key <= VK_BROWSER_HOME))
    return true;
  // Control and Alt together match neither this branch nor the next: Ctrl+Alt+F falls through to
  // false, while Ctrl+F is true.
  if (alt && !control)
    return key == VK_LEFT || key == VK_RIGHT;
  if (control && !alt)
    return key == 'F' || key == 'G' || key == 'H' || key == 'J' || key == 'P' || key == 'R' ||
           key == 'S' || key == 'U' || key == VK_OEM_PLUS || key == VK_OEM_MINUS || key == '0';
  return false;
}

}  // namespace

Controller::Controller(HWND parent, ComRef<WebView> web_view,
                       std::optional<COREWEBVIEW2_COLOR> background)
    : parent_(parent), web_view_(std::move(web_view)) {
  // Without a colour the member's initial value stands; either way the history opens with the
  // colour in force at creation.
  if (background)
    background_ = *background;
  background_history_.push_back({{"color", color_json(background_)}, {"when", "creation"}});
}

// Plays one key press: sets the modifiers, raises the accelerator event to the program's handlers,
// then works out who gets the key. Exactly one of the three results is true. Ctrl+R left unhandled
// gives `browserActed` while browser keys are enabled and `pageReceived` once they are disabled; a
// handler that claims it gives `handled` in both cases.
nlohmann::json Controller::press_key(UINT key, bool control, bool shift, bool alt) {
  // The key state as the window's thread sees it while the key goes down.
  BYTE saved[256]{};
  GetKeyboardState(saved);
  BYTE pressed[256]{};
  std::copy(std::begin(saved), std::end(saved), std::begin(pressed));
  // 0x80 is the high bit, which marks a key as down for GetKeyState in a handler.
  pressed[VK_CONTROL] = control ? 0x80 : 0;
  pressed[VK_SHIFT] = shift ? 0x80 : 0;
  pressed[VK_MENU] = alt ? 0x80 : 0;
  SetKeyboardState(pressed);
  auto args = make_com<AcceleratorKeyArgs>(
      alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
      key);
  accelerator_key_pressed_.raise(static_cast<ICoreWebView2Controller*>(this), args.get());
  // Put back before anything else, or the played modifiers would stay down for the thread's later
  // input.
  SetKeyboardState(saved);
  const bool browser_key =
      browser_acts_on(key, control, alt) && web_view_->settings().browser_keys_enabled();
  const bool handled = args->handled();
  return {{"handled", handled},
          {"browserActed", !handled && browser_key},
          {"pageReceived", !handled && !browser_key}};
}

// Converts the bounds from physical pixels to the page's own units for a linked browser. At 144
// dpi and zoom 1 the scale is 1.5, so 1200 by 900 becomes 800 by 600.
void Controller::show_bounds() const {
  const int width = bounds_.right - bounds_.left;
  const int height = bounds_.bottom - bounds_.top;
  // An empty or inverted rectangle has no page size to send; the host keeps the last one it got.
  if (width <= 0 || height <= 0)
    return;
  const UINT dpi = GetDpiForWindow(parent_);
  // GetDpiForWindow gives 0 for an invalid window; a scale of 1 then avoids dividing by zero
  // below.
  const double scale = (dpi == 0 ? 1.0 : dpi / 96.0) * zoom_;
  to_browser({{"do", "metrics"},
              {"width", static_cast<int>(width / scale + 0.5)},
              {"height", static_cast<int>(height / scale + 0.5)},
              {"scale", scale}});
}

// Has no closed check, unlike the interface methods, so a test can still read the state after
// Close.
nlohmann::json Controller::describe() const {
  return {{"visible", visible_},
          {"bounds", {bounds_.left, bounds_.top, bounds_.right, bounds_.bottom}},
          {"zoom", zoom_},
          {"background", color_json(background_)},
          {"backgroundHistory", background_history_},
          {"focusMoves", focus_moves_},
          {"closed", closed_}};
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  KORVALIS_CONTROLLER_CALL("get_IsVisible");
  return put_bool(visible, visible_);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  KORVALIS_CONTROLLER_CALL("put_IsVisible");
  visible_ = visible != FALSE;
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  KORVALIS_CONTROLLER_CALL("get_Bounds");
  return put_value(bounds, bounds_);
}

HRESULT Controller::put_Bounds(RECT bounds) {
  KORVALIS_CONTROLLER_CALL("put_Bounds");
  bounds_ = bounds;
  show_bounds();
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
  KORVALIS_CONTROLLER_CALL("get_ZoomFactor");
  return put_value(zoom, zoom_);
}

HRESULT Controller::put_ZoomFactor(double zoom) {
  KORVALIS_CONTROLLER_CALL("put_ZoomFactor");
  if (zoom <= 0)
    return E_INVALIDARG;
  zoom_ = zoom;
  return S_OK;
}

// Zoom is checked before either member changes, so a refused call leaves both as they were. Both
// are set before the one `show_bounds`, which needs the new pair to send a matching size and
// scale.
HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  KORVALIS_CONTROLLER_CALL("SetBoundsAndZoomFactor");
  if (zoom <= 0)
    return E_INVALIDARG;
  bounds_ = bounds;
  zoom_ = zoom;
  show_bounds();
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  KORVALIS_CONTROLLER_CALL("MoveFocus");
  ++focus_moves_;
  to_browser({{"do", "focus"}});
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  KORVALIS_CONTROLLER_CALL("get_ParentWindow");
  return put_value(parent, parent_);
}

HRESULT Controller::put_ParentWindow(HWND parent) {
  KORVALIS_CONTROLLER_CALL("put_ParentWindow");
  if (!IsWindow(parent))
    return E_INVALIDARG;
  parent_ = parent;
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  KORVALIS_CONTROLLER_CALL("NotifyParentWindowPositionChanged");
  return S_OK;
}

// Works once: the guard answers a second Close with ERROR_INVALID_STATE. From here on
// `on_browser_message` also drops what the linked browser reports.
HRESULT Controller::Close() {
  KORVALIS_CONTROLLER_CALL("Close");
  closed_ = true;
  to_browser({{"do", "close"}});
  return S_OK;
}

// The caller gets a reference of its own and must release it.
HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
  KORVALIS_CONTROLLER_CALL("get_CoreWebView2");
  return hand_out(web_view_, web_view);
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  KORVALIS_CONTROLLER_CALL("get_DefaultBackgroundColor");
  return put_value(color, background_);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  KORVALIS_CONTROLLER_CALL("put_DefaultBackgroundColor");
  // The runtime takes only opaque or fully transparent backgrounds.
  if (color.A != 0 && color.A != 255)
    return E_INVALIDARG;
  // Reached only by accepted colours, so a refused one leaves no trace in the history. The label
  // lets a test tell whether the colour was set before the first navigation.
  background_ = color;
  background_history_.push_back(
      {{"color", color_json(color)},
       {"when", web_view_->navigated() ? "after navigation" : "before navigation"}});
  return S_OK;
}

}  // namespace korvalis::standin
