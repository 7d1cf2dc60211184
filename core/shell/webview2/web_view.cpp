// The web view in the window: environment, controller, settings, the bridge's script and
// messages, and the navigation and new-window rules.
#include "core/shell/webview2/webview2_app.hpp"
// After <windows.h>, which the one above brings.
#include <knownfolders.h>
#include <shlobj.h>

#include "core/platform/environment.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/process.hpp"
#include "core/platform/win32/wide.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis::shell::webview2 {
namespace {

using platform::win32::from_wide;
using platform::win32::to_wide;

using ControllerCompleted = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;
using EnvironmentCompletedCallback =
    Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
             IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler>;
using ProcessFailed =
    Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>;
using AcceleratorKeyPressed = Callback<ICoreWebView2AcceleratorKeyPressedEventHandler,
                                       IID_ICoreWebView2AcceleratorKeyPressedEventHandler>;

// Tries of a start, and the pause between two; together longer than an ended instance's browser
// processes take to let go of the user data folder.
constexpr int kStartAttempts = 12;
constexpr UINT kStartRetryDelayMs = 300;

// Read by the runtime when it makes the web view: transparent from the first frame, where a
// colour set on the controller afterwards comes after a white one.
constexpr const wchar_t* kBackgroundVariable = L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR";
constexpr const wchar_t* kTransparent = L"0x00000000";

// Outside the installer's own folder, which may be Downloads or the folder a removal empties.
std::wstring user_data_folder(const AppContext& context) {
  platform::Path base;
  PWSTR local = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
    base = local;
  CoTaskMemFree(local);
  if (base.empty())
    base = platform::temporary_folder();
  return (base / to_wide(context.identity.identifier) / L"WebView2").native();
}

// A development build's extra browser arguments, e.g. a remote debugging port for a test to find
// the page by. The option, not WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: newer runtimes ignore that
// variable in an elevated process.
std::wstring browser_arguments() {
  if constexpr (build::kDevOverrides) {
    return to_wide(
        platform::environment_variable("KORVALIS_WEBVIEW2_BROWSER_ARGUMENTS").value_or(""));
  } else {
    return {};
  }
}

bool on_page_origin(const std::wstring& uri) {
  const std::wstring prefix = std::wstring(kPageOrigin) + L"/";
  return uri.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void WebView2App::start_web_view(const Runtime& runtime) {
  runtime_ = &runtime;
  SetEnvironmentVariableW(kBackgroundVariable, kTransparent);
  attempt_start();
}

void WebView2App::attempt_start() {
  ++start_attempts_;
  environment_ = {};
  const auto completed = EnvironmentCompletedCallback::make(
      [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
          start_failed(FailureKind::environment, FAILED(result) ? result : E_UNEXPECTED,
                       "the WebView2 environment failed to start (" + hresult_text(result) + ")");
          return S_OK;
        }
        environment_ = Com<ICoreWebView2Environment>::borrow(environment);
        log_browser_version();
        create_controller();
        return S_OK;
      });
  auto started =
      create_environment(*runtime_, user_data_folder(context_), browser_arguments(), completed);
  if (started)
    return;
  LoaderError& error = started.error();
  if (error.step == LoaderError::Step::request)
    start_failed(FailureKind::environment, error.code, std::move(error.text));
  else
    fail(error.step == LoaderError::Step::library ? FailureKind::runtime_library
                                                  : FailureKind::runtime_entry_point,
         error.code, std::move(error.text));
}

void WebView2App::log_browser_version() {
  LPWSTR version = nullptr;
  if (SUCCEEDED(environment_->get_BrowserVersionString(&version)) && version != nullptr)
    services_.write_log("web view: WebView2 runtime " + from_wide(version));
  CoTaskMemFree(version);
}

void WebView2App::create_controller() {
  const HRESULT started = environment_->CreateCoreWebView2Controller(
      window_, ControllerCompleted::make([this](HRESULT done, ICoreWebView2Controller* controller) {
                 if (FAILED(done) || controller == nullptr)
                   start_failed(FailureKind::controller, FAILED(done) ? done : E_UNEXPECTED,
                                "the web view failed to start (" + hresult_text(done) + ")");
                 else
                   on_controller(Com<ICoreWebView2Controller>::borrow(controller));
                 return S_OK;
               }).get());
  if (FAILED(started))
    start_failed(FailureKind::controller, started,
                 "the web view failed to start (" + hresult_text(started) + ")");
}

// Never waits here, inside a runtime callback: the next try comes from the window's timer.
void WebView2App::start_failed(FailureKind kind, HRESULT code, std::string error) {
  if (start_attempts_ < kStartAttempts &&
      SetTimer(window_, kStartRetryTimer, kStartRetryDelayMs, nullptr) != 0)
    return;
  fail(kind, code, error + " after " + std::to_string(start_attempts_) + " tries");
}

void WebView2App::retry_start() {
  KillTimer(window_, kStartRetryTimer);
  if (!failure_ && !controller_)
    attempt_start();
}

void WebView2App::on_controller(Com<ICoreWebView2Controller> controller) {
  // Made; what the runtime's later processes inherit no longer needs it.
  SetEnvironmentVariableW(kBackgroundVariable, nullptr);
  controller_ = std::move(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    fail(FailureKind::page, E_NOINTERFACE, "the web view has no page");
    return;
  }
  configure_settings();
  install_handlers();
  window_resized(IsIconic(window_) != FALSE);
  focus_web_view();
  const std::wstring start = std::wstring(kPageOrigin) + L"/" + to_wide(context_.window.start_page);
  if (const HRESULT navigated = view_->Navigate(start.c_str()); FAILED(navigated))
    fail(FailureKind::page, navigated,
         "the web view cannot open the page (" + hresult_text(navigated) + ")");
}

void WebView2App::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind)))
    return;
  int exit_code = 0;
  const auto args2 =
      Com<ICoreWebView2ProcessFailedEventArgs>::borrow(args)
          .query<ICoreWebView2ProcessFailedEventArgs2>(IID_ICoreWebView2ProcessFailedEventArgs2);
  if (args2)
    args2->get_ExitCode(&exit_code);
  const std::string code = " (exit code " + std::to_string(exit_code) + ")";
  switch (kind) {
    // The web view is gone, or shows the runtime's error page: a task would run on unseen.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      fail(FailureKind::browser_process, static_cast<HRESULT>(exit_code),
           "the web view's browser process ended" + code);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      fail(FailureKind::page_process, static_cast<HRESULT>(exit_code),
           "the page's process ended" + code);
      break;
    // The page stopped answering: a reload costs nothing while no call waits on it.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (open_calls_ == 0)
        view_->Reload();
      break;
    // Frames, the GPU and helper processes: the runtime starts them again itself.
    default:
      break;
  }
}

void WebView2App::configure_settings() {
  Com<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings)
    return;
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(build::kDevOverrides ? TRUE : FALSE);
  // Each interface on its own: an older runtime has some and not others.
  if (const auto settings3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    browser_keys_off_ = SUCCEEDED(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE));
  if (const auto settings4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    settings4->put_IsGeneralAutofillEnabled(FALSE);
    settings4->put_IsPasswordAutosaveEnabled(FALSE);
  }
  if (const auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    settings5->put_IsPinchZoomEnabled(FALSE);
  if (const auto settings6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
    settings6->put_IsSwipeNavigationEnabled(FALSE);
  // The page's title strip moves the window through its draggable app-region.
  if (const auto settings9 = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
    non_client_region_ = SUCCEEDED(settings9->put_IsNonClientRegionSupportEnabled(TRUE));
}

void WebView2App::install_handlers() {
  EventRegistrationToken token{};
  view_->AddScriptToExecuteOnDocumentCreated(
      to_wide(bridge_source(platform_)).c_str(),
      ScriptAdded::make([](HRESULT, LPCWSTR) { return S_OK; }).get());
  const std::wstring filter = std::wstring(kPageOrigin) + L"/*";
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view_->add_WebResourceRequested(
      ResourceRequested::make([this](ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs* args) {
        serve_page_request(args);
        return S_OK;
      }).get(),
      &token);
  view_->add_WebMessageReceived(
      MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR text = nullptr;
        // Anything but a string is not the bridge's.
        if (SUCCEEDED(args->TryGetWebMessageAsString(&text)))
          receive_page_call(take_string(text));
        return S_OK;
      }).get(),
      &token);
  // The page never leaves its origin.
  view_->add_NavigationStarting(
      NavigationStarting::make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri)) || !on_page_origin(take_string(uri)))
          args->put_Cancel(TRUE);
        return S_OK;
      }).get(),
      &token);
  view_->add_ProcessFailed(
      ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        on_process_failed(args);
        return S_OK;
      }).get(),
      &token);
  // Reload, print, find: stopped here where the settings cannot stop them; the page's keys pass.
  if (!browser_keys_off_) {
    controller_->add_AcceleratorKeyPressed(
        AcceleratorKeyPressed::make([](ICoreWebView2Controller*,
                                       ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          COREWEBVIEW2_KEY_EVENT_KIND kind{};
          UINT key = 0;
          const auto held = [](int modifier) { return (GetKeyState(modifier) & 0x8000) != 0; };
          if (SUCCEEDED(args->get_KeyEventKind(&kind)) && SUCCEEDED(args->get_VirtualKey(&key)) &&
              (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
               kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) &&
              is_browser_key(key, held(VK_CONTROL), held(VK_MENU))) {
            args->put_Handled(TRUE);
          }
          return S_OK;
        }).get(),
        &token);
  }
  // No second window: web links go to the system's opener, everything else nowhere.
  const bool intercept = services_.opener.intercept_links;
  view_->add_NewWindowRequested(
      NewWindowRequested::make([intercept](ICoreWebView2*,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        LPWSTR uri = nullptr;
        if (intercept && SUCCEEDED(args->get_Uri(&uri))) {
          const std::string target = from_wide(take_string(uri));
          if (is_external_link(target))
            (void)platform::open_with_system(target);
        }
        return S_OK;
      }).get(),
      &token);
}

void WebView2App::receive_page_call(const std::wstring& text) {
  const std::string utf8 = from_wide(text);
  // The call's id goes back with its reply, whatever JSON value the page chose.
  const nlohmann::json parsed = nlohmann::json::parse(utf8, nullptr, false);
  const nlohmann::json id = parsed.is_object() ? parsed.value("id", nlohmann::json()) : nullptr;
  const PageCallBackend backend{
      .folder_dialog = [this](
                           const std::string& title,
                           ReplyEnvelope reply) { request_folder_dialog(title, std::move(reply)); },
      // Where the non-client region moves the window, nothing to start here. Otherwise the move
      // starts from the window's procedure, out of this web view event.
      .drag =
          [this] {
            if (!non_client_region_)
              PostMessageW(window_, kWindowDragMessage, 0, 0);
          }};
  ++open_calls_;
  route_page_call(
      read_page_message(utf8), *this, services_, context_.permissions, backend,
      [this, id](nlohmann::json envelope) {
        envelope["id"] = id;
        post([this, text = envelope.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)] {
          --open_calls_;
          post_to_page(text);
        });
      });
}

void WebView2App::post_to_page(const std::string& json_text) {
  if (view_)
    view_->PostWebMessageAsString(to_wide(json_text).c_str());
}

void WebView2App::resize_web_view() {
  if (!controller_)
    return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebView2App::window_resized(bool minimised) {
  if (!controller_)
    return;
  controller_->put_IsVisible(minimised ? FALSE : TRUE);
  if (!minimised)
    resize_web_view();
}

void WebView2App::focus_web_view() {
  if (controller_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2App::window_moved() {
  if (controller_)
    controller_->NotifyParentWindowPositionChanged();
}

}  // namespace korvalis::shell::webview2
