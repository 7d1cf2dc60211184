// The two events the core broadcasts to the page, and the sink they go through.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvalis {

inline constexpr std::string_view kInstallStatusEvent = "install_status";
inline constexpr std::string_view kInstallProgressEvent = "install_progress";

// Receives events from any thread and delivers them to every listener in the order emitted.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

inline void emit_status(EventSink& sink, std::string_view text) {
  sink.emit(kInstallStatusEvent, std::string(text));
}

inline void emit_progress(EventSink& sink, int percent) {
  sink.emit(kInstallProgressEvent, percent);
}

}  // namespace korvalis
