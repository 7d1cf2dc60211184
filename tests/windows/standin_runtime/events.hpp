// Event registrations and deferrals as the real runtime keeps them: handlers run in the order
// they were added, on the environment's thread; a deferred event finishes when its last
// deferral completes.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tests/windows/standin_runtime/com.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {

// Accepts a registration for an event the stand-in never raises.
#define KORVALIS_STANDIN_QUIET_EVENT(Name, Handler)                                                \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return quiet_events_.add(handler, token);                                                      \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return quiet_events_.remove(token);                                                            \
  }

// An event the stand-in raises through `list`; registered only from the environment's thread.
#define KORVALIS_STANDIN_EVENT(Name, Handler, list)                                                \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    if (!ui_thread().is_current())                                                                 \
      return refuse_wrong_thread("add_" #Name);                                                    \
    return list.add(handler, token);                                                               \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    if (!ui_thread().is_current())                                                                 \
      return refuse_wrong_thread("remove_" #Name);                                                 \
    return list.remove(token);                                                                     \
  }

#define KORVALIS_STANDIN_UNSUPPORTED(Name, ...)          \
  HRESULT STDMETHODCALLTYPE Name(__VA_ARGS__) override { \
    return E_NOTIMPL;                                    \
  }

template <typename Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr)
      return E_POINTER;
    token->value = next_++;
    entries_.emplace_back(token->value, ComRef<Handler>(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // A handler may remove itself or others while the event runs: iterate over a copy.
  template <typename Sender, typename Args>
  void raise(Sender* sender, Args* args) const {
    const auto entries = entries_;
    for (const auto& entry : entries)
      entry.second->Invoke(sender, args);
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<INT64, ComRef<Handler>>> entries_;
  INT64 next_ = 1;
};

// The deferrals handed out by one event's arguments.
class DeferralGate {
 public:
  DeferralGate();
  HRESULT get(ICoreWebView2Deferral** out);
  // Runs `finish` on the environment's thread once the handlers have returned and every deferral
  // taken has completed.
  void after_handlers(std::function<void()> finish);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The shapes that several events' arguments share, each written once: `Base` is the arguments'
// ComObject, whose interface declares the methods.

// A flag the handlers set and the runtime reads after them (Handled).
template <typename Base>
class Handleable : public Base {
 public:
  using Base::Base;
  bool handled() const { return handled_; }

  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return put_bool(value, handled_); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled_ = value != FALSE;
    return S_OK;
  }

 private:
  bool handled_ = false;
};

// Deferrals the handlers may take; the event finishes once all are complete.
template <typename Base>
class Deferrable : public Base {
 public:
  using Base::Base;
  DeferralGate& deferrals() { return deferrals_; }

  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return deferrals_.get(deferral);
  }

 private:
  DeferralGate deferrals_;
};

}  // namespace korvalis::standin
