// The web view in the window: environment, controller, settings, the bridge's script and
// messages, and the navigation and new-window rules.
#include "core/shell/webview2/webview2_app.hpp"
// After <windows.h>, which the one above brings.
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "core/platform/process.hpp"
#include "core/platform/win32/wide.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis::shell::webview2 {
namespace {

namespace fs = std::filesystem;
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

// Outside the installer's own folder, which may be Downloads or the folder a removal empties.
std::wstring user_data_folder(const AppContext& context) {
  fs::path base;
  PWSTR local = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
    base = local;
  CoTaskMemFree(local);
  if (base.empty()) {
    std::error_code error;
    base = fs::temp_directory_path(error);
  }
  return (base / to_wide(context.identity.identifier) / L"WebView2").native();
}

bool on_page_origin(const std::wstring& uri) {
  const std::wstring prefix = std::wstring(kPageOrigin) + L"/";
  return uri.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void WebView2App::start_web_view(const Runtime& runtime) {
  const auto completed = EnvironmentCompletedCallback::make(
      [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
          fail("the WebView2 environment failed to start (" + hresult_text(result) + ")");
          return S_OK;
        }
        environment_ = Com<ICoreWebView2Environment>::borrow(environment);
        const HRESULT started = environment_->CreateCoreWebView2Controller(
            window_,
            ControllerCompleted::make([this](HRESULT done, ICoreWebView2Controller* controller) {
              if (FAILED(done) || controller == nullptr)
                fail("the web view failed to start (" + hresult_text(done) + ")");
              else
                on_controller(Com<ICoreWebView2Controller>::borrow(controller));
              return S_OK;
            }).get());
        if (FAILED(started))
          fail("the web view failed to start (" + hresult_text(started) + ")");
        return S_OK;
      });
  if (auto started = create_environment(runtime, user_data_folder(context_), completed); !started)
    fail(started.error());
}

void WebView2App::on_controller(Com<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    fail("the web view has no page");
    return;
  }
  // Wherever the page paints nothing, the window shows through.
  if (const auto controller2 =
          controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }
  configure_settings();
  install_handlers();
  resize_web_view();
  controller_->put_IsVisible(TRUE);
  focus_web_view();
  const std::wstring start = std::wstring(kPageOrigin) + L"/" + to_wide(context_.window.start_page);
  if (FAILED(view_->Navigate(start.c_str())))
    fail("the web view cannot open the page");
}

void WebView2App::configure_settings() {
  Com<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings)
    return;
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(build::kDevOverrides ? TRUE : FALSE);
  // Reload, print, find and the like; the page's own keys keep working.
  if (const auto settings9 = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9)) {
    settings9->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    // The page's title strip moves the window through its draggable app-region.
    settings9->put_IsNonClientRegionSupportEnabled(TRUE);
  }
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
  const PageCallBackend backend{.folder_dialog =
                                    [this](const std::string& title, ReplyEnvelope reply) {
                                      request_folder_dialog(title, std::move(reply));
                                    },
                                // The non-client region moves the window; nothing to start here.
                                .drag = [] {}};
  route_page_call(
      read_page_message(utf8), *this, services_, context_.permissions, backend,
      [this, id](nlohmann::json envelope) {
        envelope["id"] = id;
        post([this, text = envelope.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)] {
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

void WebView2App::focus_web_view() {
  if (controller_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2App::window_moved() {
  if (controller_)
    controller_->NotifyParentWindowPositionChanged();
}

}  // namespace korvalis::shell::webview2
