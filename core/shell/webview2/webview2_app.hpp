// The WebView2 application behind the shell interface: the window "main", its web view, the
// bridge and the queue that carries work from any thread onto the window's thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/page_calls.hpp"
#include "core/shell/webview2/com.hpp"
#include "core/shell/webview2/runtime_loader.hpp"

namespace korvalis::shell::webview2 {

// What stopped the shell, as the user is told it.
enum class FailureKind {
  window,
  runtime_library,
  runtime_entry_point,
  environment,
  controller,
  page,
  browser_process,
  page_process,
};

class WebView2App final : public ShellApp {
 public:
  WebView2App(const ShellBuilder::Services& services, const AppContext& context,
              const BridgePlatform& platform);

  // Window, setup step, web view, then the message loop until the process ends or fails.
  std::expected<int, std::string> run(const Runtime& runtime);

  void emit(std::string_view event, const nlohmann::json& payload) override;
  bool minimize_main_window() override;
  [[noreturn]] void exit_process(int code) override;
  std::expected<void*, std::string> native_window(std::string_view label) override;

  // Runs `work` on the window's thread, after everything queued before it.
  void post(std::function<void()> work);
  // Runs what is queued: events in runs of one batch each, other work in between.
  void drain_queue();
  // Ends the loop with a failure that `run` shows in a message box and returns as `error`.
  void fail(FailureKind kind, HRESULT code, std::string error);

  // The web view's pieces, each in its own file. A start that fails is tried again a few times,
  // spaced by a timer on the window's thread: another instance's browser processes may hold the
  // user data folder for a moment.
  void start_web_view(const Runtime& runtime);
  void retry_start();
  void on_controller(Com<ICoreWebView2Controller> controller);
  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void serve_page_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  void receive_page_call(const std::wstring& text);
  void post_to_page(const std::string& json_text);
  void resize_web_view();
  // A minimised window's client area is empty: the web view is hidden, its bounds kept.
  void window_resized(bool minimised);
  void focus_web_view();
  void window_moved();

  // The page's folder request, shown once the window procedure gets to it (never inside a web
  // view event, where a nested message loop is not allowed).
  void request_folder_dialog(std::string title, ReplyEnvelope reply);
  void show_requested_folder_dialog();

  const ShellBuilder::Services& services() const { return services_; }
  const AppContext& context() const { return context_; }
  HWND window() const { return window_; }

 private:
  struct Queued {
    std::string event;  // empty: `work` is set
    nlohmann::json payload;
    std::function<void()> work;
  };

  struct Failure {
    FailureKind kind;
    HRESULT code;
    std::string error;
  };

  void attempt_start();
  void log_browser_version();
  void create_controller();
  void start_failed(FailureKind kind, HRESULT code, std::string error);
  void configure_settings();
  void install_handlers();
  void wake();

  const ShellBuilder::Services& services_;
  const AppContext& context_;
  BridgePlatform platform_;
  HWND window_ = nullptr;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  const Runtime* runtime_ = nullptr;
  int start_attempts_ = 0;
  // Whether the page's drag region moves the window by itself, and the browser's own keys are off.
  bool non_client_region_ = false;
  bool browser_keys_off_ = false;
  // Page calls not yet answered: while one runs, the page is not reloaded under it.
  int open_calls_ = 0;
  std::optional<Failure> failure_;
  std::vector<std::pair<std::string, ReplyEnvelope>> folder_requests_;

  std::mutex queue_mutex_;
  std::vector<Queued> queue_;
  bool wake_posted_ = false;
};

// Posted to the window: run the queue; show the folder picker the page asked for; move the window
// for the page's title strip.
inline constexpr UINT kDrainQueueMessage = WM_APP + 1;
inline constexpr UINT kFolderDialogMessage = WM_APP + 2;
inline constexpr UINT kWindowDragMessage = WM_APP + 3;
// The timer that spaces the start's tries.
inline constexpr UINT_PTR kStartRetryTimer = 1;

// The page's private origin; .invalid is reserved and never resolves, so nothing else can hold it.
inline constexpr const wchar_t* kPageOrigin = L"https://korvalis.invalid";

// The window "main": frameless, the configured logical size at its monitor's scale, centred on
// that monitor's work area. Its procedure ends the process on a system close.
HWND create_main_window(WebView2App& app);

// The system's folder picker, modal to `owner`; the chosen folder or nothing on cancel.
std::optional<std::wstring> pick_folder(HWND owner, const std::wstring& title);

// Moves `window` as a caption drag does while the primary mouse button is down; nothing otherwise
// (a drag started after the release would glue the window to the pointer).
void drag_window(HWND window);

// A Russian message box saying that the runtime is missing and where to get it, after why its
// installation failed when it was tried.
void show_missing_runtime_message(const std::string& failure = {});

// When the runtime is `missing`: the offer to install it and, on yes, its installation; the
// runtime found afterwards, or, after the message box, the error for the standard error stream.
std::expected<Runtime, std::string> runtime_after_offer(const ShellBuilder::Services& services,
                                                        const std::string& missing);

// The Russian text saying what failed, its code and what the user can do.
std::wstring failure_message(FailureKind kind, HRESULT code);
void show_failure_message(HWND owner, FailureKind kind, HRESULT code);

// Reload, print, find, history and the other keys of a browser (not editing keys, not Alt+F4):
// stopped where the runtime cannot switch them off itself.
bool is_browser_key(UINT key, bool control, bool alt);

}  // namespace korvalis::shell::webview2
