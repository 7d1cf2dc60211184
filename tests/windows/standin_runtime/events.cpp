// Deferrals: an event finishes on the environment's thread once its handlers have returned and
// each deferral they took has completed.
#include "tests/windows/standin_runtime/events.hpp"

#include <mutex>

#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {

struct DeferralGate::State {
  std::mutex mutex;
  int outstanding = 0;
  bool handlers_done = false;
  std::function<void()> finish;

  // Called with the lock held; hands `finish` to the environment's thread at most once.
  void finish_if_ready() {
    if (!handlers_done || outstanding > 0 || !finish)
      return;
    ui_thread().post(std::exchange(finish, nullptr));
  }
};

namespace {

class Deferral final : public ComObject<ICoreWebView2Deferral, ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::shared_ptr<DeferralGate::State> state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE Complete() override {
    std::lock_guard lock(state_->mutex);
    if (completed_)
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    completed_ = true;
    --state_->outstanding;
    state_->finish_if_ready();
    return S_OK;
  }

 private:
  std::shared_ptr<DeferralGate::State> state_;
  bool completed_ = false;
};

}  // namespace

DeferralGate::DeferralGate() : state_(std::make_shared<State>()) {}

HRESULT DeferralGate::get(ICoreWebView2Deferral** out) {
  std::lock_guard lock(state_->mutex);
  ++state_->outstanding;
  return hand_out(make_com<Deferral>(state_), out);
}

void DeferralGate::after_handlers(std::function<void()> finish) {
  std::lock_guard lock(state_->mutex);
  state_->handlers_done = true;
  state_->finish = std::move(finish);
  state_->finish_if_ready();
}

}  // namespace korvalis::standin
