// The arguments of the events the shell handles: web messages, navigation, new windows.
#pragma once

#include <string>

#include "tests/windows/standin_runtime/events.hpp"
#include "tests/windows/standin_runtime/web_resource.hpp"

namespace korvalis::standin {

// Carries the data of one event to the shell's handlers as COM objects, and carries the handlers'
// answers back. A constructor fixes what the event reports, and the COM getters copy it out.
// Answers such as cancel, handled or a new window are stored in the object, where the runtime side
// reads them through plain C++ accessors once the handlers are done. EventList::raise passes the
// same object to each handler in turn, so a later handler sees and can overwrite what an earlier
// one set.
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
  // Posting the string hi gives the JSON form "hi" with its quotes and hi here, while posting
  // {"a":1} leaves only the JSON form and ends in E_INVALIDARG. The out pointer is cleared first,
  // so a caller that frees it after a failure frees null.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (value == nullptr)
      return E_POINTER;
    *value = nullptr;
    return as_string_ ? co_string(*as_string_, value) : E_INVALIDARG;
  }

 private:
  std::wstring source_;
  std::wstring json_;
  // Empty optional means the page posted something other than a string; a posted string of length
  // zero still counts as a string.
  std::optional<std::wstring> as_string_;
};

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs,
                                                      ICoreWebView2NavigationStartingEventArgs> {
 public:
  // The headers object is made once per navigation here, so repeated get_RequestHeaders calls hand
  // out the same one.
  NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 id)
      : uri_(std::move(uri)),
        user_initiated_(user_initiated),
        id_(id),
        headers_(make_com<RequestHeaders>()) {}

  // The last put_Cancel wins: a handler passing FALSE undoes an earlier TRUE. These arguments
  // offer no deferral, so the answer has to be set before the handler returns.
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
    return put_value(value, id_);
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
  // Success and status are stored as given, without a check that they agree. The id should be the
  // one given to the matching NavigationStartingArgs, since that is how a host pairs the two
  // events.
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    return put_bool(value, success_);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return put_value(value, status_);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    return put_value(value, id_);
  }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// A handler may take a deferral, return, and supply the window or set Handled later. Both answers
// are therefore final only in the callback given to deferrals().after_handlers, not when raise
// returns.
class NewWindowArgs final
    : public Deferrable<Handleable<ComObject<ICoreWebView2NewWindowRequestedEventArgs,
                                             ICoreWebView2NewWindowRequestedEventArgs>>> {
 public:
  NewWindowArgs(std::wstring uri, bool user_initiated)
      : uri_(std::move(uri)), user_initiated_(user_initiated) {}

  bool new_window_given() const { return static_cast<bool>(new_window_); }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
    new_window_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override {
    return new_window_.copy_to(value);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return put_bool(value, user_initiated_);
  }
  // No link of this page asks for window features; the shell has no use for them.
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
    // Clears the out pointer even though the call fails, so a caller that overlooks the result
    // finds null rather than a stale value.
    if (value != nullptr)
      *value = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::wstring uri_;
  bool user_initiated_;
  ComRef<ICoreWebView2> new_window_;
};

class ProcessFailedArgs final
    : public ComObject<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs,
                       ICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, int exit_code)
      : kind_(kind), exit_code_(exit_code) {}

  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    return put_value(value, kind_);
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override {
    // The reason is derived, not stored: exit code 0 reads as unexpected, and any other code, such
    // as 1 or -1, as crashed.
    return put_value(value, exit_code_ == 0 ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED
                                            : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* value) override {
    return put_value(value, exit_code_);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* value) override {
    return co_string(L"", value);
  }
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** value) override {
    // The collection is null, so a reader must test the pointer before walking the frames.
    return put_value(value, nullptr);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  int exit_code_;
};

// Handled can be set here but not deferred, so a handler must decide before it returns.
class AcceleratorKeyArgs final
    : public Handleable<ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs,
                                  ICoreWebView2AcceleratorKeyPressedEventArgs>> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}

  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override {
    return put_value(value, kind_);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override { return put_value(value, key_); }
  // A repeat count of 1 with the other bits clear, whatever the key or kind. It matches the first
  // field of get_PhysicalKeyStatus, so change the two together.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override { return put_value(value, 1); }
  HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) override {
    return put_value(value, COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE, FALSE});
  }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
};

}  // namespace korvalis::standin
