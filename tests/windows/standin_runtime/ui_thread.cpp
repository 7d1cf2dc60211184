// Tasks reach the environment's thread as messages to a message-only window it owns.
#include "tests/windows/standin_runtime/ui_thread.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace korvalis::standin {
namespace {

// Messages from WM_APP upwards are reserved for applications, so this number cannot be mistaken
// for one that Windows itself sends to the window.
constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KorvalisStandInRuntimeTasks";

LRESULT CALLBACK task_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // Takes back the ownership that post() gave up when it queued the raw pointer. The function
    // object is destroyed when this block ends, after it has run.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_task_window() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = task_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  RegisterClassW(&window_class);  // fails harmlessly when a second environment registers again
  return CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         window_class.hInstance, nullptr);
}

}  // namespace

// The thread id and the window must come from the same thread, because Windows delivers a window's
// posted messages to the thread that created it.
UiThread::UiThread() : thread_id_(GetCurrentThreadId()), window_(create_task_window()) {}

UiThread::~UiThread() {
  if (window_ != nullptr)
    DestroyWindow(window_);
}

void UiThread::post(std::function<void()> task) const {
  // A message carries only pointer-sized values, so the task travels as a heap copy. If queuing
  // fails, the window procedure will not receive it, and it is deleted here instead.
  auto* owned = new std::function<void()>(std::move(task));
  if (!PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(owned)))
    delete owned;
}

std::optional<nlohmann::json> UiThread::call(std::function<void(Respond)> task,
                                             std::chrono::milliseconds timeout) const {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<nlohmann::json> value;
  };
  // Shared with the responder, so an answer that comes after the timeout still writes to live
  // memory. Calling this on the bound thread would block the message loop that has to run the
  // task.
  auto outcome = std::make_shared<Outcome>();
  post([task = std::move(task), outcome] {
    task([outcome](nlohmann::json value) {
      std::lock_guard lock(outcome->mutex);
      // The first answer wins; later ones leave the value alone.
      if (!outcome->value)
        outcome->value = std::move(value);
      outcome->done.notify_all();
    });
  });
  std::unique_lock lock(outcome->mutex);
  // The predicate is tested before sleeping, so an answer given before this point is not missed.
  outcome->done.wait_for(lock, timeout, [&] { return outcome->value.has_value(); });
  return outcome->value;
}

}  // namespace korvalis::standin
