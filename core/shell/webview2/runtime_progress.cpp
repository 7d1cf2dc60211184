// The progress of the runtime's installation in a task dialog (comctl32 6, which the manifest
// asks for), refreshed by its timer from what the worker reports.
#include "core/shell/webview2/runtime_progress.hpp"

#include <windows.h>
// After <windows.h>, which it builds on.
#include <commctrl.h>

#include <memory>
#include <mutex>
#include <thread>

#include "core/platform/win32/system_library.hpp"

namespace korvalis::shell::webview2 {
namespace {

using TaskDialogFunction = HRESULT WINAPI(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

constexpr const wchar_t* kTitle = L"Установка Microsoft Edge WebView2 Runtime";

// Shared by the dialog and the worker, which may outlive the dialog when the user stops waiting.
struct Progress {
  std::atomic<RuntimeStep> step{RuntimeStep::downloading};
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::expected<void, std::string> result;
  RuntimeStep shown = RuntimeStep::downloading;
};

const wchar_t* step_text(RuntimeStep step) {
  switch (step) {
    case RuntimeStep::downloading:
      return L"Загрузка установщика среды выполнения...";
    case RuntimeStep::checking:
      return L"Проверка подписи установщика...";
    case RuntimeStep::installing:
      return L"Установка среды выполнения, это может занять несколько минут...";
  }
  return L"";
}

HRESULT CALLBACK on_dialog(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  auto& progress = *reinterpret_cast<Progress*>(data);
  if (notification == TDN_CREATED) {
    SendMessageW(dialog, TDM_SET_PROGRESS_BAR_MARQUEE, TRUE, 0);
  } else if (notification == TDN_TIMER) {
    if (progress.done) {
      // Closes the dialog as its button would; `done` tells the caller the work ended.
      PostMessageW(dialog, TDM_CLICK_BUTTON, IDCANCEL, 0);
    } else if (const RuntimeStep now = progress.step; now != progress.shown) {
      progress.shown = now;
      SendMessageW(dialog, TDM_UPDATE_ELEMENT_TEXT, TDE_CONTENT,
                   reinterpret_cast<LPARAM>(step_text(now)));
    }
  }
  return S_OK;
}

}  // namespace

std::optional<std::expected<void, std::string>> run_with_progress(RuntimeWork work) {
  auto* show =
      platform::win32::system_function<TaskDialogFunction>(L"comctl32.dll", "TaskDialogIndirect");
  if (show == nullptr) {
    std::atomic<RuntimeStep> step{RuntimeStep::downloading};
    return work(step);
  }
  const auto progress = std::make_shared<Progress>();
  std::thread([progress, work = std::move(work)] {
    auto result = work(progress->step);
    std::lock_guard lock(progress->mutex);
    progress->result = std::move(result);
    progress->done = true;
  }).detach();

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwFlags = TDF_SHOW_MARQUEE_PROGRESS_BAR | TDF_CALLBACK_TIMER;
  config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = kTitle;
  config.pszMainInstruction = kTitle;
  config.pszContent = step_text(RuntimeStep::downloading);
  config.pfCallback = on_dialog;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(progress.get());
  int button = 0;
  if (FAILED(show(&config, &button, nullptr, nullptr))) {
    // No dialog: wait for the work as if it had been shown.
    while (!progress->done)
      Sleep(100);
  }
  if (!progress->done)
    return std::nullopt;
  std::lock_guard lock(progress->mutex);
  return std::move(progress->result);
}

}  // namespace korvalis::shell::webview2
