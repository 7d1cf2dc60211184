// The core web view. Everything the shell calls must come from the environment's thread, and
// every event is raised there, as with the real runtime.
#include "tests/windows/standin_runtime/web_view.hpp"

#include "tests/windows/standin_runtime/browser_link.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {
namespace {

// Returns from the method that uses it, so it has to stand in a method returning HRESULT, ahead of
// any access to the view's state. The name passed is what gets recorded for the tests.
#define KORVALIS_UI_ONLY(method)        \
  if (!ui_thread().is_current()) {      \
    return refuse_wrong_thread(method); \
  }

// The filter language of the SDK: '*' stands for any run of characters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  // Greedy matching with one point of return: `star` is the last '*' seen and `resume` the text
  // position where its run ends. An earlier '*' never needs another try, because the later one can
  // absorb whatever a longer run would have.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::wstring_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so an asterisk in the pattern is a wildcard even where
    // the text has one too. The run starts out empty.
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      // On a mismatch the last '*' swallows one more character and matching restarts behind it.
      // For "*ab" against "aab", the 'b' fails at index 1, the run grows to "a", and "ab" then
      // matches from index 1.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*')
    ++p;
  return p == pattern.size();
}

}  // namespace

WebView::WebView() : settings_(make_com<Settings>()) {}

// Pattern and context must match within the same filter. Without filters nothing is intercepted.
bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (const Filter& filter : filters_) {
    const bool context_matches =
        filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context;
    if (context_matches && wildcard_match(filter.pattern, uri))
      return true;
  }
  return false;
}

// Offers a GET request to the shell's handlers and reports through `done`, either at once when
// nobody intercepts or after the handlers and their deferrals. Filter and handler are both needed:
// a matching filter without a handler counts as not intercepted.
void WebView::request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                               Done done) {
  if (!filtered(uri, context) || web_resource_requested_.size() == 0) {
    done({{"intercepted", false}});
    return;
  }
  auto request = make_com<WebResourceRequest>(uri, L"GET");
  auto args = make_com<WebResourceRequestedArgs>(request, context);
  web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
  // The response is read here and not straight after raise, because a handler with a deferral may
  // set it later. The captured `args` keeps the event's arguments alive until then.
  args->deferrals().after_handlers([args, done = std::move(done)] {
    // The null stands for a request that was intercepted but got no response; finish_navigation
    // treats it as a failed load.
    nlohmann::json outcome{{"intercepted", true}, {"response", nullptr}};
    if (args->response())
      outcome["response"] = describe_response(args->response().get());
    done(outcome);
  });
}

// Returns whether the navigation may go on. If a handler cancels, this method also finishes the
// job: it records the navigation and raises the completion with the same id, so callers must not
// raise another. Cancelling has to happen during the event, since the flag is read right after it.
bool WebView::start_navigation(const std::wstring& uri, bool user_initiated, UINT64 id) {
  auto starting = make_com<NavigationStartingArgs>(uri, user_initiated, id);
  navigation_starting_.raise(static_cast<ICoreWebView2*>(this), starting.get());
  if (!starting->cancelled())
    return true;
  navigations_.push_back({{"uri", utf8(uri)}, {"cancelled", true}});
  auto completed = make_com<NavigationCompletedArgs>(
      false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
  navigation_completed_.raise(static_cast<ICoreWebView2*>(this), completed.get());
  return false;
}

void WebView::navigate(std::wstring uri, bool user_initiated, Done done) {
  // Taken before the handlers are asked, so a cancelled navigation uses up an id as well.
  const UINT64 id = next_navigation_++;
  if (!start_navigation(uri, user_initiated, id)) {
    done({{"cancelled", true}});
    return;
  }
  // Changed only once the navigation is let through, and before the document is requested: a
  // cancelled navigation keeps the old address, and a resource handler already reads the new one.
  source_ = uri;
  // The document itself comes through the shell's resource handler when its filter covers it.
  ComRef<WebView> self(this);
  request_resource(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                   [self, uri, id, done = std::move(done)](nlohmann::json document) {
                     self->finish_navigation(uri, id, document, done);
                   });
}

// Decides on a request the browser has paused. Each path sends one answer: "fail" for a cancelled
// navigation, "continue" when the shell does not step in, "fulfill" with the shell's response. A
// request left without an answer would stay paused.
void WebView::serve_browser_request(const nlohmann::json& paused) {
  const nlohmann::json id = paused.at("id");
  // The id is captured by value because the answer may be sent after `paused` is gone. The browser
  // needs it to tell which request is meant.
  const auto answer = [id](nlohmann::json message) {
    message["id"] = id;
    to_browser(message);
  };
  const std::wstring uri = wide(paused.at("url").get<std::string>());
  if (paused.value("navigation", false)) {
    if (!start_navigation(uri, paused.value("userInitiated", false), next_navigation_++)) {
      answer({{"do", "fail"}});
      return;
    }
    source_ = uri;
    // Recorded here because this path does not pass through finish_navigation; the entry therefore
    // has no "document". Completion is reported by browser_navigated.
    navigations_.push_back({{"uri", utf8(uri)}, {"cancelled", false}});
  }
  const auto context = resource_context(paused.value("resourceType", "other"));
  if (!filtered(uri, context) || web_resource_requested_.size() == 0) {
    answer({{"do", "continue"}});
    return;
  }
  auto request = make_com<WebResourceRequest>(uri, wide(paused.value("method", "GET")));
  // A named copy, because items() refers to the object it is called on and the loop must not
  // outlive it.
  const nlohmann::json headers = paused.value("headers", nlohmann::json::object());
  for (const auto& [name, value] : headers.items()) {
    if (value.is_string())
      request->headers().SetHeader(wide(name).c_str(), wide(value.get<std::string>()).c_str());
  }
  auto args = make_com<WebResourceRequestedArgs>(request, context);
  web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
  args->deferrals().after_handlers([args, answer] {
    // Without a response of the shell's the request goes on to the network, as in the runtime.
    if (!args->response()) {
      answer({{"do", "continue"}});
      return;
    }
    nlohmann::json response = describe_response(args->response().get());
    // Added to the description itself, so the message carries "status", "reason", "headers" and
    // "body_hex" beside "do" and "id".
    response["do"] = "fulfill";
    answer(std::move(response));
  });
}

// The completion for navigations the browser carries out itself. The address is taken from the
// browser again, as it may differ from the requested one, for example after a redirect.
void WebView::browser_navigated(const nlohmann::json& navigated) {
  source_ = wide(navigated.value("url", ""));
  const bool success = navigated.value("ok", false);
  // The id is the one handed out last: if serve_browser_request took 4 and left the counter at 5,
  // 5 - 1 gives 4 and the completion pairs with its start.
  auto completed =
      make_com<NavigationCompletedArgs>(success,
                                        success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                : COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
                                        next_navigation_ - 1);
  navigation_completed_.raise(static_cast<ICoreWebView2*>(this), completed.get());
}

// The end of a navigation that runs without the browser. The completion event is raised before
// `done`, so the shell's handlers have run by the time the test gets its answer.
void WebView::finish_navigation(const std::wstring& uri, UINT64 id, const nlohmann::json& document,
                                Done done) {
  navigations_.push_back({{"uri", utf8(uri)}, {"cancelled", false}, {"document", document}});
  // Outside the shell's filter the real runtime would go to the network; here nothing answers.
  const nlohmann::json& response = document.value("response", nlohmann::json());
  // Without an object under "response" the status is 0 and the navigation fails. 200 and 204
  // succeed; 304 and 404 do not.
  const int status = response.is_object() ? response.value("status", 0) : 0;
  const bool success = status >= 200 && status < 300;
  auto completed =
      make_com<NavigationCompletedArgs>(success,
                                        success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                : COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
                                        id);
  navigation_completed_.raise(static_cast<ICoreWebView2*>(this), completed.get());
  done({{"cancelled", false}, {"document", document}});
}

// A string message has two forms: the text hi travels as the JSON "hi" with its quotes and also as
// plain text. A message under "json" has no plain form, hence nullopt. With neither key, at()
// throws.
nlohmann::json WebView::post_from_page(const nlohmann::json& message) {
  if (message.contains("string")) {
    const std::string text = message["string"].get<std::string>();
    return receive_from_page(wide(nlohmann::json(text).dump()), wide(text));
  }
  return receive_from_page(wide(message.at("json").dump()), std::nullopt);
}

nlohmann::json WebView::receive_from_page(std::wstring json, std::optional<std::wstring> text) {
  // Both settings are read for each message, so a change by the shell takes effect with the next
  // one. If either is off, the handlers are not called.
  if (!settings_->scripts_enabled() || !settings_->web_messages_enabled())
    return {{"delivered", false}};
  auto args = make_com<WebMessageArgs>(source_, std::move(json), std::move(text));
  web_message_received_.raise(static_cast<ICoreWebView2*>(this), args.get());
  // "delivered" says the event was raised, not that anyone listened; the handler count tells that.
  return {{"delivered", true}, {"handlers", web_message_received_.size()}};
}

// The shell's decision is read after its deferrals, as it may create the new window asynchronously
// before it marks the request handled.
void WebView::request_new_window(std::wstring uri, bool user_initiated, Done done) {
  auto args = make_com<NewWindowArgs>(std::move(uri), user_initiated);
  new_window_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
  args->deferrals().after_handlers([args, done = std::move(done)] {
    // Neither handled nor given a window of its own: the runtime opens a popup window.
    done({{"handled", args->handled()},
          {"newWindow", args->new_window_given()},
          {"popup", !args->handled() && !args->new_window_given()}});
  });
}

// Sends the complete list rather than the change, so the receiver can simply replace what it had.
void WebView::send_filters() const {
  nlohmann::json filters = nlohmann::json::array();
  for (const Filter& filter : filters_)
    filters.push_back(
        {{"uri", utf8(filter.pattern)}, {"context", static_cast<int>(filter.context)}});
  to_browser({{"do", "filters"}, {"filters", filters}});
}

// A snapshot of the state the tests check, built from copies. The handler counts reveal
// subscriptions the shell failed to make or to remove.
nlohmann::json WebView::describe() const {
  nlohmann::json scripts = nlohmann::json::array();
  for (const DocumentScript& script : document_scripts_)
    scripts.push_back(
        {{"source", utf8(script.source)}, {"beforeNavigation", script.before_navigation}});
  nlohmann::json executed = nlohmann::json::array();
  for (const std::wstring& script : executed_scripts_)
    executed.push_back(utf8(script));
  nlohmann::json filters = nlohmann::json::array();
  for (const Filter& filter : filters_)
    filters.push_back(
        {{"uri", utf8(filter.pattern)}, {"context", static_cast<int>(filter.context)}});
  return {{"source", utf8(source_)},
          {"settings", settings_->describe()},
          {"documentScripts", scripts},
          {"executedScripts", executed},
          {"filters", filters},
          {"navigations", navigations_},
          {"devToolsOpened", dev_tools_opened_},
          {"reloads", reloads_},
          {"errorPage", error_page_},
          {"handlers",
           {{"WebMessageReceived", web_message_received_.size()},
            {"NavigationStarting", navigation_starting_.size()},
            {"NewWindowRequested", new_window_requested_.size()},
            {"WebResourceRequested", web_resource_requested_.size()},
            {"ProcessFailed", process_failed_.size()}}}};
}

// `from` is an index into all messages so far, so a test can pass the number it has already seen:
// with 5 posted, 3 returns the last two. A value at or past the end gives an empty array.
nlohmann::json WebView::posted_messages(std::size_t from) const {
  nlohmann::json part = nlohmann::json::array();
  for (std::size_t i = from; i < posted_.size(); ++i)
    part.push_back(posted_[i]);
  return part;
}

// The shell gets the settings object that this view consults, which is how its changes reach
// receive_from_page and OpenDevToolsWindow.
HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  KORVALIS_UI_ONLY("get_Settings");
  return hand_out(settings_, settings);
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  KORVALIS_UI_ONLY("get_Source");
  return co_string(source_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  KORVALIS_UI_ONLY("Navigate");
  if (uri == nullptr)
    return E_INVALIDARG;
  // Set for good by the first valid call, even if a handler cancels the navigation. Reload depends
  // on it, and so does the "beforeNavigation" mark of scripts added later.
  navigate_called_ = true;
  // When the browser takes the command, the navigation must not also be simulated here, or the
  // shell would see its events twice.
  if (to_browser({{"do", "navigate"}, {"url", utf8(uri)}}))
    return S_OK;
  // The call returns at once; the navigation and its events follow from the message loop.
  ComRef<WebView> self(this);
  // The address is copied because the caller's pointer is good only during the call.
  ui_thread().post(
      [self, target = std::wstring(uri)] { self->navigate(target, false, [](nlohmann::json) {}); });
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  KORVALIS_UI_ONLY("AddScriptToExecuteOnDocumentCreated");
  if (script == nullptr)
    return E_INVALIDARG;
  // The counter only goes up, so the id of a removed script is not given to another.
  const std::wstring id = std::to_wstring(next_script_++);
  document_scripts_.push_back({id, script, !navigate_called_});
  to_browser({{"do", "addScript"}, {"id", utf8(id)}, {"source", utf8(script)}});
  if (handler != nullptr) {
    ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> completed(handler);
    // Posted rather than invoked here, so the shell gets its completion after this call has
    // returned. The task owns a reference to the handler and a copy of the id, as both must
    // outlast this method.
    ui_thread().post([completed, id] { completed->Invoke(S_OK, id.c_str()); });
  }
  return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  KORVALIS_UI_ONLY("RemoveScriptToExecuteOnDocumentCreated");
  if (id == nullptr)
    return E_INVALIDARG;
  // Compares the text of the id, not the pointer. An unknown id removes nothing and still
  // succeeds.
  std::erase_if(document_scripts_, [&](const DocumentScript& script) { return script.id == id; });
  to_browser({{"do", "removeScript"}, {"id", utf8(id)}});
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script,
                               ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  KORVALIS_UI_ONLY("ExecuteScript");
  if (script == nullptr)
    return E_INVALIDARG;
  // The script is recorded and not run. The completion therefore reports "null", the JSON for a
  // script without a result.
  executed_scripts_.emplace_back(script);
  if (handler != nullptr) {
    ComRef<ICoreWebView2ExecuteScriptCompletedHandler> completed(handler);
    ui_thread().post([completed] { completed->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  KORVALIS_UI_ONLY("PostWebMessageAsJson");
  if (json == nullptr)
    return E_INVALIDARG;
  const std::string text = utf8(json);
  // Checked without exceptions and before anything is recorded, so malformed JSON leaves no trace
  // in posted_messages. The text is then kept as the shell wrote it, not reformatted.
  if (!nlohmann::json::accept(text))
    return E_INVALIDARG;
  posted_.push_back({{"kind", "json"}, {"text", text}});
  to_browser({{"do", "post"}, {"json", text}});
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  KORVALIS_UI_ONLY("PostWebMessageAsString");
  if (text == nullptr)
    return E_INVALIDARG;
  posted_.push_back({{"kind", "string"}, {"text", utf8(text)}});
  // The key "string" instead of "json" tells the browser side to deliver plain text; the content
  // is not parsed even if it looks like JSON.
  to_browser({{"do", "post"}, {"string", utf8(text)}});
  return S_OK;
}

HRESULT WebView::Reload() {
  KORVALIS_UI_ONLY("Reload");
  // Before the first Navigate there is nothing to load again.
  if (!navigate_called_)
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  ++reloads_;
  // Cleared when the reload is asked for, not when it succeeds.
  error_page_ = false;
  if (to_browser({{"do", "reload"}}))
    return S_OK;
  ComRef<WebView> self(this);
  // The address is copied now, since source_ may change before the task runs.
  ui_thread().post(
      [self, target = source_] { self->navigate(target, false, [](nlohmann::json) {}); });
  return S_OK;
}

// The error page is marked before the event is raised: a handler that calls Reload clears the
// mark, and setting it afterwards would undo that. The result is false just for the exit of the
// browser process, after which a real web view cannot be used again.
bool WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind, int exit_code) {
  // The page's process gone: the runtime shows its own error page in its place.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
    error_page_ = true;
  auto args = make_com<ProcessFailedArgs>(kind, exit_code);
  process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
  return kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
}

// There is no separate browser process to name, so the shell gets the id of its own, which is at
// least a running process.
HRESULT WebView::get_BrowserProcessId(UINT32* value) {
  if (value == nullptr)
    return E_POINTER;
  *value = GetCurrentProcessId();
  return S_OK;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
  KORVALIS_UI_ONLY("get_DocumentTitle");
  // A fixed title, whatever page is loaded.
  return co_string(L"KORVALIS", title);
}

HRESULT WebView::OpenDevToolsWindow() {
  KORVALIS_UI_ONLY("OpenDevToolsWindow");
  // The runtime opens nothing when the setting is off.
  if (settings_->describe()["AreDevToolsEnabled"].get<bool>())
    ++dev_tools_opened_;
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri,
                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  KORVALIS_UI_ONLY("AddWebResourceRequestedFilter");
  if (uri == nullptr)
    return E_INVALIDARG;
  // Duplicates are kept as separate entries. The list changes before send_filters runs, because
  // that sends the list as it stands.
  filters_.push_back({uri, context});
  send_filters();
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  KORVALIS_UI_ONLY("RemoveWebResourceRequestedFilter");
  if (uri == nullptr)
    return E_INVALIDARG;
  const auto before = filters_.size();
  std::erase_if(filters_, [&](const Filter& filter) {
    return filter.pattern == uri && filter.context == context;
  });
  // An unchanged size means nothing matched; the browser is then not sent the list again.
  if (filters_.size() == before)
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  send_filters();
  return S_OK;
}

}  // namespace korvalis::standin
