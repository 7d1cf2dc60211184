// The core web view: navigation, scripts, web messages both ways, resource requests and new
// windows, with the page's side played by the test through the control pipe.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/standin_runtime/event_args.hpp"
#include "tests/windows/standin_runtime/settings.hpp"

namespace korvalis::standin {

// Joins two callers in one object: the shell, which uses it through the ICoreWebView2 interface,
// and the test, which drives it through plain methods that take C++ values or JSON. A page action
// enters through a test method and can reach the shell through the event lists; what the shell
// does is read back with describe() and posted_messages(). Both sides share the private members,
// so registered handlers, filters and document scripts last as long as the object. Actions that
// may end later take a `Done` callback, while the others answer on return.
class WebView final : public ComObject<ICoreWebView2, ICoreWebView2> {
 public:
  WebView();

  using Done = std::function<void(nlohmann::json)>;
  // What the page would do; each finishes through `done` on the environment's thread.
  void navigate(std::wstring uri, bool user_initiated, Done done);
  // Takes the context beside the URI because a filter is a pair of both, and filtered() needs the
  // two to decide.
  void request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, Done done);
  // Answers by its return value instead of a `Done`, so the caller has the result as soon as the
  // call returns.
  nlohmann::json post_from_page(const nlohmann::json& message);
  // What a linked browser's page did: a request paused in the browser (answered through the link
  // once the shell's handlers and deferrals are done), a web message, a finished navigation.
  void serve_browser_request(const nlohmann::json& paused);
  // An absent `text` is different from an empty one: WebView2 lets a handler read a message as a
  // string only when the page posted a string.
  nlohmann::json receive_from_page(std::wstring json, std::optional<std::wstring> text);
  void browser_navigated(const nlohmann::json& navigated);
  // Needs `done` because a NewWindowRequested handler may take a deferral and decide after this
  // call has returned.
  void request_new_window(std::wstring uri, bool user_initiated, Done done);
  // A process of the browser failed as `kind` says; false when the web view closes with it.
  bool fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind, int exit_code);
  // Reads its own flag because source_ cannot tell: it starts as about:blank, an address that a
  // shell may also navigate to.
  bool navigated() const { return navigate_called_; }
  // Dereferences without a null check, so settings_ must hold an object whenever this is called.
  // The reference is borrowed and must not outlive the web view.
  const Settings& settings() const { return *settings_.get(); }

  // What the shell did to the page: messages, scripts, navigations, settings.
  nlohmann::json describe() const;
  nlohmann::json posted_messages(std::size_t from) const;

  // By COM rules the caller receives its own reference and has to release it.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  // In WebView2 the returned string belongs to the caller, who frees it with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  // As in WebView2, the result says only whether the navigation was accepted; how it ended is told
  // by NavigationCompleted.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  KORVALIS_STANDIN_UNSUPPORTED(NavigateToString, LPCWSTR)
  KORVALIS_STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                         navigation_starting_)
  KORVALIS_STANDIN_QUIET_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  KORVALIS_STANDIN_QUIET_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  KORVALIS_STANDIN_QUIET_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  KORVALIS_STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                         navigation_completed_)
  KORVALIS_STANDIN_QUIET_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  KORVALIS_STANDIN_QUIET_EVENT(FrameNavigationCompleted,
                               ICoreWebView2NavigationCompletedEventHandler)
  KORVALIS_STANDIN_QUIET_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  KORVALIS_STANDIN_QUIET_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  KORVALIS_STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  // Takes the id that the completed handler of the matching add call received.
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  KORVALIS_STANDIN_UNSUPPORTED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                               ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() override;
  // The two ways of posting must stay distinguishable: the page gets a parsed value from this one
  // and plain text from PostWebMessageAsString.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  // The third argument names the EventList member for this event, and that list's element type is
  // the handler interface given second. The quiet form names no list.
  KORVALIS_STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                         web_message_received_)
  KORVALIS_STANDIN_UNSUPPORTED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;
  // Constantly false, in step with GoBack and GoForward being declared unsupported: a shell that
  // asks first has no reason to call them.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override { return put_bool(value, false); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
    return put_bool(value, false);
  }
  KORVALIS_STANDIN_UNSUPPORTED(GoBack)
  KORVALIS_STANDIN_UNSUPPORTED(GoForward)
  KORVALIS_STANDIN_UNSUPPORTED(GetDevToolsProtocolEventReceiver, LPCWSTR,
                               ICoreWebView2DevToolsProtocolEventReceiver**)
  KORVALIS_STANDIN_UNSUPPORTED(Stop)
  KORVALIS_STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                         new_window_requested_)
  KORVALIS_STANDIN_QUIET_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  KORVALIS_STANDIN_UNSUPPORTED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  KORVALIS_STANDIN_UNSUPPORTED(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  KORVALIS_STANDIN_QUIET_EVENT(ContainsFullScreenElementChanged,
                               ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    return put_bool(value, false);
  }
  KORVALIS_STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                         web_resource_requested_)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  KORVALIS_STANDIN_QUIET_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

 private:
  // Kept in a vector, so the same pattern can stand several times, for instance once for each of
  // two contexts.
  struct Filter {
    std::wstring pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };
  struct DocumentScript {
    std::wstring id;
    std::wstring source;
    bool before_navigation;  // added before the first Navigate: it runs before any page script
  };

  // WebView2 raises WebResourceRequested only for a request that an added filter covers in both
  // address and context, which is the question answered here.
  bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
  // Raises NavigationStarting for `uri`; false when a handler cancelled it.
  bool start_navigation(const std::wstring& uri, bool user_initiated, UINT64 id);
  void send_filters() const;
  // Takes the same kind of id as start_navigation, since a WebView2 client pairs the starting and
  // completed events of one navigation by it.
  void finish_navigation(const std::wstring& uri, UINT64 id, const nlohmann::json& document,
                         Done done);

  ComRef<Settings> settings_;
  // The address WebView2 reports before the first navigation.
  std::wstring source_ = L"about:blank";
  UINT64 next_navigation_ = 1;
  int next_script_ = 1;
  std::vector<Filter> filters_;
  std::vector<DocumentScript> document_scripts_;
  std::vector<std::wstring> executed_scripts_;
  // Starts as an array because a default json value is null; an empty record thus serialises as
  // [].
  nlohmann::json posted_ = nlohmann::json::array();
  nlohmann::json navigations_ = nlohmann::json::array();
  // A count and not a flag, so that a second opening can be seen too.
  int dev_tools_opened_ = 0;
  int reloads_ = 0;
  bool error_page_ = false;
  bool navigate_called_ = false;

  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  EventList<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  // IUnknown is the base of every COM interface, so handlers of unrelated events fit in one list.
  // Through it a handler can be kept and released, but not invoked.
  EventList<IUnknown> quiet_events_;
};

}  // namespace korvalis::standin
