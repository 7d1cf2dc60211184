// The thread that created the environment: the real runtime raises every completion and event
// there, through that thread's message loop, and so does the stand-in.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace korvalis::standin {

class UiThread {
 public:
  // Binds to the calling thread; its message loop must run for anything to happen.
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool is_current() const { return GetCurrentThreadId() == thread_id_; }

  // Queues `task` behind the messages already posted to the thread; callable from any thread.
  void post(std::function<void()> task) const;

  using Respond = std::function<void(nlohmann::json)>;
  // Runs `task` on the thread and waits until it responds (at once or later, for example when a
  // deferral completes); nullopt when it does not within `timeout`.
  std::optional<nlohmann::json> call(std::function<void(Respond)> task,
                                     std::chrono::milliseconds timeout) const;

 private:
  DWORD thread_id_;
  HWND window_;
};

}  // namespace korvalis::standin
