// The environment and the runtime's entry point, which the shell's loader finds in
// EBWebView\x64\EmbeddedBrowserWebView.dll under the browser folder it was given.
#include <shlobj.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tests/windows/standin_runtime/browser_link.hpp"
#include "tests/windows/standin_runtime/controller.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {
namespace {

// The runtime is one per process: these live as long as it.
std::unique_ptr<UiThread> g_ui_thread;
ComRef<Controller> g_controller;
nlohmann::json g_environment = nlohmann::json::object();
std::mutex g_wrong_thread_mutex;
nlohmann::json g_wrong_thread_calls = nlohmann::json::array();
// The handler of a failed creation is running: a try asked for from inside it did not wait for
// the window's message loop.
bool g_in_failed_completion = false;

// Runs a completion handler, noting whether it reports a failure.
template <typename Handler, typename Result>
void complete(const ComRef<Handler>& handler, HRESULT status, Result* result) {
  g_in_failed_completion = FAILED(status);
  handler->Invoke(status, result);
  g_in_failed_completion = false;
}

// Counts one creation in the record, and whether it came from inside a failed one's handler.
void count_attempt(const char* name) {
  g_environment[name] = g_environment.value(name, 0) + 1;
  if (g_in_failed_completion)
    g_environment["triesInsideFailedHandler"] =
        g_environment.value("triesInsideFailedHandler", 0) + 1;
}

// The documented variable: hex ARGB, "0x" optional, fewer than eight digits meaning alpha 0.
std::optional<COREWEBVIEW2_COLOR> background_from_environment() {
  wchar_t text[64]{};
  const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", text, 64);
  if (length == 0 || length >= 64)
    return std::nullopt;
  std::wstring digits(text);
  if (digits.starts_with(L"0x") || digits.starts_with(L"0X"))
    digits.erase(0, 2);
  if (digits.empty() || digits.size() > 8 ||
      digits.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos)
    return std::nullopt;
  const unsigned long argb = std::wcstoul(digits.c_str(), nullptr, 16);
  const COREWEBVIEW2_COLOR color{static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                                 static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb)};
  // Only opaque or fully transparent colours are taken.
  if (color.A != 0 && color.A != 255)
    return std::nullopt;
  return color;
}

class Environment final : public ComObject<ICoreWebView2Environment, ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!ui_thread().is_current())
      return refuse_wrong_thread("CreateCoreWebView2Controller");
    if (handler == nullptr)
      return E_POINTER;
    if (!IsWindow(parent))
      return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    count_attempt("controllerTries");
    ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed(handler);
    if (const auto failure = planned_failure("failController")) {
      ui_thread().post([completed, failure] {
        complete(completed, *failure, static_cast<ICoreWebView2Controller*>(nullptr));
      });
      return S_OK;
    }
    // The variable is read as the web view is made: its colour is there before the first frame.
    const auto background = background_from_environment();
    const auto made = [parent, completed, background] {
      auto controller = make_com<Controller>(parent, make_com<WebView>(), background);
      g_controller = controller;
      complete(completed, S_OK, controller.get());
    };
    // A linked browser makes its page first; the shell hears of the controller once it exists.
    if (const auto link = browser_link(); link && *link != nullptr) {
      (*link)->request({{"do", "page"}}, [made, completed](const nlohmann::json& reply) {
        if (reply.contains("error"))
          complete(completed, E_FAIL, static_cast<ICoreWebView2Controller*>(nullptr));
        else
          made();
      });
      return S_OK;
    }
    ui_thread().post(made);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    return hand_out(make_com<WebResourceResponse>(content, status, reason ? reason : L"",
                                                  headers ? headers : L""),
                    response);
  }

  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return co_string(L"144.0.3719.77", version);
  }

  KORVALIS_STANDIN_QUIET_EVENT(NewBrowserVersionAvailable,
                               ICoreWebView2NewBrowserVersionAvailableEventHandler)

 private:
  EventList<IUnknown> quiet_events_;
};

bool on_single_threaded_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier)))
    return false;
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

std::wstring current_folder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

HRESULT create_environment(int runtime_type, PCWSTR user_data_folder, IUnknown* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr)
    return E_POINTER;
  if (!on_single_threaded_apartment())
    return RPC_E_CHANGED_MODE;
  if (!g_ui_thread)
    g_ui_thread = std::make_unique<UiThread>();
  else if (!g_ui_thread->is_current())
    return refuse_wrong_thread("CreateWebViewEnvironmentWithOptionsInternal");
  g_environment["runtimeType"] = runtime_type;
  g_environment["userDataFolder"] =
      user_data_folder ? nlohmann::json(utf8(user_data_folder)) : nlohmann::json(nullptr);
  g_environment["options"] = options != nullptr;
  // What the runtime's processes would inherit as their current folder.
  g_environment["currentFolder"] = utf8(current_folder());
  ICoreWebView2EnvironmentOptions* given = nullptr;
  if (options != nullptr && SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions,
                                                              reinterpret_cast<void**>(&given)))) {
    LPWSTR target = nullptr;
    if (SUCCEEDED(given->get_TargetCompatibleBrowserVersion(&target)) && target != nullptr)
      g_environment["targetCompatibleBrowserVersion"] = utf8(target);
    CoTaskMemFree(target);
    LPWSTR arguments = nullptr;
    if (SUCCEEDED(given->get_AdditionalBrowserArguments(&arguments)) && arguments != nullptr)
      g_environment["additionalBrowserArguments"] = utf8(arguments);
    CoTaskMemFree(arguments);
    given->Release();
  }
  count_attempt("environmentTries");
  // The runtime makes the folder it was given; its parents too.
  if (user_data_folder != nullptr && *user_data_folder != L'\0') {
    const int made = SHCreateDirectoryExW(nullptr, user_data_folder, nullptr);
    g_environment["userDataFolderMade"] = made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS;
  }
  start_control_pipe();
  ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed(handler);
  if (const auto failure = planned_failure("failEnvironment")) {
    g_ui_thread->post([completed, failure] {
      complete(completed, *failure, static_cast<ICoreWebView2Environment*>(nullptr));
    });
    return S_OK;
  }
  // A linked browser starts with the environment, with the arguments the shell gave it.
  if (browser_linked()) {
    const auto link = browser_link();
    if (!link) {
      const HRESULT unreachable = link.error();
      g_ui_thread->post([completed, unreachable] {
        complete(completed, unreachable, static_cast<ICoreWebView2Environment*>(nullptr));
      });
      return S_OK;
    }
    (*link)->send({{"do", "browser"},
                   {"arguments", g_environment.value("additionalBrowserArguments", "")},
                   {"userDataFolder", g_environment["userDataFolder"]}});
  }
  g_ui_thread->post([completed] {
    auto environment = make_com<Environment>();
    complete(completed, S_OK, environment.get());
  });
  return S_OK;
}

}  // namespace

UiThread& ui_thread() {
  return *g_ui_thread;
}

Controller* current_controller() {
  return g_controller.get();
}

const nlohmann::json& environment_record() {
  return g_environment;
}

HRESULT refuse_wrong_thread(const char* method) {
  std::lock_guard lock(g_wrong_thread_mutex);
  g_wrong_thread_calls.push_back(method);
  return RPC_E_WRONG_THREAD;
}

nlohmann::json wrong_thread_calls() {
  std::lock_guard lock(g_wrong_thread_mutex);
  return g_wrong_thread_calls;
}

}  // namespace korvalis::standin

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool /*use_custom_loader*/, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return korvalis::standin::create_environment(runtime_type, user_data_folder, options, handler);
}
