// The controller refuses calls from other threads and after Close, as the real one does.
#include "tests/windows/standin_runtime/controller.hpp"

#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {

#define KORVALIS_CONTROLLER_CALL(method)            \
  if (!ui_thread().is_current()) {                  \
    return refuse_wrong_thread(method);             \
  }                                                 \
  if (closed_) {                                    \
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE); \
  }

nlohmann::json Controller::describe() const {
  return {{"visible", visible_},
          {"bounds", {bounds_.left, bounds_.top, bounds_.right, bounds_.bottom}},
          {"zoom", zoom_},
          {"background", {background_.A, background_.R, background_.G, background_.B}},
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
  if (bounds == nullptr)
    return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  KORVALIS_CONTROLLER_CALL("put_Bounds");
  bounds_ = bounds;
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
  KORVALIS_CONTROLLER_CALL("get_ZoomFactor");
  if (zoom == nullptr)
    return E_POINTER;
  *zoom = zoom_;
  return S_OK;
}

HRESULT Controller::put_ZoomFactor(double zoom) {
  KORVALIS_CONTROLLER_CALL("put_ZoomFactor");
  if (zoom <= 0)
    return E_INVALIDARG;
  zoom_ = zoom;
  return S_OK;
}

HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  KORVALIS_CONTROLLER_CALL("SetBoundsAndZoomFactor");
  if (zoom <= 0)
    return E_INVALIDARG;
  bounds_ = bounds;
  zoom_ = zoom;
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  KORVALIS_CONTROLLER_CALL("MoveFocus");
  ++focus_moves_;
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  KORVALIS_CONTROLLER_CALL("get_ParentWindow");
  if (parent == nullptr)
    return E_POINTER;
  *parent = parent_;
  return S_OK;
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

HRESULT Controller::Close() {
  KORVALIS_CONTROLLER_CALL("Close");
  closed_ = true;
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
  KORVALIS_CONTROLLER_CALL("get_CoreWebView2");
  return hand_out(web_view_, web_view);
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  KORVALIS_CONTROLLER_CALL("get_DefaultBackgroundColor");
  if (color == nullptr)
    return E_POINTER;
  *color = background_;
  return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  KORVALIS_CONTROLLER_CALL("put_DefaultBackgroundColor");
  // The runtime takes only opaque or fully transparent backgrounds.
  if (color.A != 0 && color.A != 255)
    return E_INVALIDARG;
  background_ = color;
  return S_OK;
}

}  // namespace korvalis::standin
