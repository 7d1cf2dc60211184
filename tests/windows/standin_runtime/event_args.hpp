// The arguments of the events the shell handles: web messages, navigation, new windows.
#pragma once

#include <string>

#include "tests/windows/standin_runtime/events.hpp"
#include "tests/windows/standin_runtime/web_resource.hpp"

namespace korvalis::standin {

class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs,
                                              ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // `as_string` when the page posted a string: the JSON form is then that string's literal.
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> as_string)
      : source_(std::move(source)), json_(std::move(json)), as_string_(std::move(as_string)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return co_string(source_, value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return co_string(json_, value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (value == nullptr)
      return E_POINTER;
    *value = nullptr;
    return as_string_ ? co_string(*as_string_, value) : E_INVALIDARG;
  }

 private:
  std::wstring source_;
  std::wstring json_;
  std::optional<std::wstring> as_string_;
};

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs,
                                                      ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 id)
      : uri_(std::move(uri)),
        user_initiated_(user_initiated),
        id_(id),
        headers_(make_com<RequestHeaders>()) {}

  bool cancelled() const { return cancel_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return put_bool(value, user_initiated_);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    return put_bool(value, false);
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** value) override {
    return hand_out(headers_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return put_bool(value, cancel_); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (value == nullptr)
      return E_POINTER;
    *value = id_;
    return S_OK;
  }

 private:
  std::wstring uri_;
  bool user_initiated_;
  UINT64 id_;
  ComRef<RequestHeaders> headers_;
  bool cancel_ = false;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs,
                                                       ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    return put_bool(value, success_);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (value == nullptr)
      return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (value == nullptr)
      return E_POINTER;
    *value = id_;
    return S_OK;
  }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs,
                                             ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user_initiated)
      : uri_(std::move(uri)), user_initiated_(user_initiated) {}

  bool handled() const { return handled_; }
  bool new_window_given() const { return static_cast<bool>(new_window_); }
  DeferralGate& deferrals() { return deferrals_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
    new_window_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override {
    return new_window_.copy_to(value);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return put_bool(value, handled_); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return put_bool(value, user_initiated_);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return deferrals_.get(deferral);
  }
  // No link of this page asks for window features; the shell has no use for them.
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
    if (value != nullptr)
      *value = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::wstring uri_;
  bool user_initiated_;
  ComRef<ICoreWebView2> new_window_;
  bool handled_ = false;
  DeferralGate deferrals_;
};

}  // namespace korvalis::standin
