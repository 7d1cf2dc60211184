// The shell on Win32 and WebView2: the builder's run, the window thread's queue, the handle.
#include <cstdio>

#include "core/platform/process_end.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/runtime_installation.hpp"
#include "core/shell/webview2/webview2_app.hpp"

namespace korvalis::shell::webview2 {

std::expected<Runtime, std::string> runtime_after_offer(const ShellBuilder::Services& services,
                                                        const std::string& missing) {
  services.write_log("web view runtime missing: " + missing);
  const Settings* settings = services.runtime_installation;
  if (settings == nullptr || !offer_runtime_installation()) {
    services.write_log("the runtime's installation is declined");
    show_missing_runtime_message();
    return std::unexpected(missing);
  }
  auto installed = install_runtime(*settings, services.log);
  if (installed) {
    if (auto found = find_runtime())
      return found;
    installed = std::unexpected(
        std::string("после установки среда выполнения так и не нашлась на компьютере"));
  }
  services.write_log("the runtime's installation failed: " + installed.error());
  show_missing_runtime_message(installed.error());
  return std::unexpected(missing);
}

WebView2App::WebView2App(const ShellBuilder::Services& services, const AppContext& context,
                         const BridgePlatform& platform)
    : services_(services), context_(context), platform_(platform) {}

std::expected<int, std::string> WebView2App::run(const Runtime& runtime) {
  window_ = create_main_window(*this);
  if (window_ == nullptr) {
    const DWORD error = GetLastError();
    show_failure_message(nullptr, FailureKind::window, HRESULT_FROM_WIN32(error));
    return std::unexpected("cannot create the window (error " + std::to_string(error) + ")");
  }
  // A failing setup step is fatal and says only what failed.
  if (services_.setup) {
    if (auto done = services_.setup(*this); !done) {
      // stdio, not <iostream>, which would add about 0.75 MB to the executable.
      std::fputs((done.error() + "\n").c_str(), stderr);
      exit_process(101);
    }
  }
  start_web_view(runtime);
  MSG message;
  while (!failure_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!failure_)
    return 0;
  // Out of every runtime callback, where a nested message loop is not allowed.
  show_failure_message(window_, failure_->kind, failure_->code);
  return std::unexpected(failure_->error);
}

void WebView2App::fail(FailureKind kind, HRESULT code, std::string error) {
  if (failure_)
    return;
  services_.write_log("web view failed: " + error + " (" + hresult_text(code) + ")");
  failure_ = Failure{kind, code, std::move(error)};
  // The loop looks at the failure after each message; this one wakes it if it waits.
  PostMessageW(window_, WM_NULL, 0, 0);
}

void WebView2App::post(std::function<void()> work) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back({{}, {}, std::move(work)});
  wake();
}

void WebView2App::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back({std::string(event), payload, {}});
  wake();
}

// Called with the queue locked: one posted message per wake-up, however much is queued.
void WebView2App::wake() {
  if (wake_posted_)
    return;
  wake_posted_ = PostMessageW(window_, kDrainQueueMessage, 0, 0) != FALSE;
}

void WebView2App::drain_queue() {
  std::vector<Queued> items;
  {
    std::lock_guard lock(queue_mutex_);
    items.swap(queue_);
    wake_posted_ = false;
  }
  EventBatch batch;
  const auto send_batch = [this, &batch] {
    if (batch.empty())
      return;
    post_to_page("{\"events\":" + event_batch_text(std::move(batch)) + "}");
    batch.clear();
  };
  for (Queued& item : items) {
    if (item.work) {
      send_batch();
      item.work();
    } else {
      batch.emplace_back(std::move(item.event), std::move(item.payload));
    }
  }
  send_batch();
}

void WebView2App::request_folder_dialog(std::string title, ReplyEnvelope reply) {
  folder_requests_.emplace_back(std::move(title), std::move(reply));
  PostMessageW(window_, kFolderDialogMessage, 0, 0);
}

void WebView2App::show_requested_folder_dialog() {
  if (folder_requests_.empty())
    return;
  auto [title, reply] = std::move(folder_requests_.front());
  folder_requests_.erase(folder_requests_.begin());
  const auto chosen = pick_folder(window_, platform::win32::to_wide(title));
  reply(nlohmann::json{
      {"ok", chosen ? nlohmann::json(platform::win32::from_wide(*chosen)) : nlohmann::json()}});
}

bool WebView2App::minimize_main_window() {
  if (window_ == nullptr)
    return false;
  ShowWindowAsync(window_, SW_MINIMIZE);
  return true;
}

void WebView2App::exit_process(int code) {
  services_.write_log("exit code " + std::to_string(code));
  // At once: running tasks and the runtime's threads are cut off where they stand.
  platform::end_process_now(code);
}

std::expected<void*, std::string> WebView2App::native_window(std::string_view label) {
  if (label != context_.window.label || window_ == nullptr)
    return std::unexpected("no window labelled " + std::string(label));
  return static_cast<void*>(window_);
}

}  // namespace korvalis::shell::webview2

namespace korvalis::shell {

bool web_view_runtime_present() {
  return webview2::find_runtime().has_value();
}

std::expected<int, std::string> ShellBuilder::run(const AppContext& context,
                                                  const BridgePlatform& platform) {
  // The web view and the folder picker live in a single-threaded apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    return std::unexpected(std::string("cannot initialise COM"));
  auto runtime = webview2::find_runtime();
  if (!runtime)
    runtime = webview2::runtime_after_offer(*services_, runtime.error());
  if (!runtime)
    return std::unexpected(runtime.error());
  services_->write_log("web view runtime in " +
                       platform::win32::from_wide(runtime->folder.native()) +
                       (runtime->fixed_version ? " (chosen by its folder)" : " (registered)"));
  webview2::WebView2App app(*services_, context, platform);
  return app.run(*runtime);
}

}  // namespace korvalis::shell
