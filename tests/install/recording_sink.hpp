// An event sink that keeps every event, for comparing whole sequences.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/events.hpp"

namespace korvalis::testing {

// Turns emitted events into comparable values: RecordingSink appends each one under its mutex, and
// status() and progress() build the expected counterparts. Equality covers both name and payload,
// so a test can compare whole sequences in order.
struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
  bool operator==(const RecordedEvent&) const = default;
};

inline RecordedEvent status(const std::string& text) {
  return {std::string(kInstallStatusEvent), text};
}

inline RecordedEvent progress(int value) {
  return {std::string(kInstallProgressEvent), value};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in RecordedEvent's
// namespace.
inline void PrintTo(const RecordedEvent& event, std::ostream* out) {
  *out << event.name << '(' << event.payload.dump() << ')';
}

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  // Returns a copy, which later emits cannot change.
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace korvalis::testing
