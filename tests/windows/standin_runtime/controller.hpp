// The controller: the web view's place in the shell's window (bounds, visibility, background).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "tests/windows/standin_runtime/web_view.hpp"

namespace korvalis::standin {

class Controller final : public ComObject<ICoreWebView2Controller2, ICoreWebView2Controller,
                                          ICoreWebView2Controller2> {
 public:
  // `background`: the colour the runtime found for it before its first frame, if any.
  Controller(HWND parent, ComRef<WebView> web_view, std::optional<COREWEBVIEW2_COLOR> background);

  WebView& web_view() { return *web_view_.get(); }
  HWND parent() const { return parent_; }
  // Bounds, visibility, zoom, background, and whether the shell closed it.
  nlohmann::json describe() const;
  // A key pressed in the page: whether the host handled it, the browser acted on it, the page got
  // it.
  nlohmann::json press_key(UINT key, bool control, bool shift, bool alt);
  // The browser process is gone: the web view with it.
  void lose_browser() { closed_ = true; }
  bool closed() const { return closed_; }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  KORVALIS_STANDIN_QUIET_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  KORVALIS_STANDIN_QUIET_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  KORVALIS_STANDIN_QUIET_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  KORVALIS_STANDIN_QUIET_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  KORVALIS_STANDIN_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler,
                         accelerator_key_pressed_)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;

 private:
  HWND parent_;
  ComRef<WebView> web_view_;
  bool visible_ = true;
  RECT bounds_{};
  double zoom_ = 1.0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  // Each colour with when it came: "creation", "before navigation", "after navigation".
  nlohmann::json background_history_ = nlohmann::json::array();
  int focus_moves_ = 0;
  bool closed_ = false;
  // The linked browser's viewport: the bounds in logical pixels at the window's scale.
  void show_bounds() const;

  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
  EventList<IUnknown> quiet_events_;
};

}  // namespace korvalis::standin
