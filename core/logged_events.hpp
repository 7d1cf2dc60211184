// The events of a long command, passed on and, while a support log is kept, written into it: each
// status the user reads (the waits and retries among them), not the many progress values.
#pragma once

#include "core/events.hpp"
#include "core/platform/support_log.hpp"

namespace korvalis {

class LoggedEvents final : public EventSink {
 public:
  LoggedEvents(EventSink& inner, platform::SupportLog& log) : inner_(inner), log_(log) {}

  void emit(std::string_view event, const nlohmann::json& payload) override {
    if (event == kInstallStatusEvent && payload.is_string())
      log_.write("status: " + payload.get<std::string>());
    inner_.emit(event, payload);
  }

 private:
  EventSink& inner_;
  platform::SupportLog& log_;
};

}  // namespace korvalis
