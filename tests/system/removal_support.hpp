// Shared pieces of the removal tests: an event recorder, no pauses, and folder listings.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/events.hpp"
#include "core/system/removal.hpp"

namespace korvalis::testing {

// Collects events in the order they are emitted, so a test can compare the whole sequence
// afterwards. The mutex guards the list on both sides, and events() hands out a copy that later
// emits cannot change.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Mutable so that the const events() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

inline constexpr system::RemovalPauses kNoPauses{
    std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

// The names directly in `folder`.
inline std::set<std::string> entry_names(const std::filesystem::path& folder) {
  // A set makes comparisons independent of the listing order. A missing folder makes the iterator
  // throw, which fails the test.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace korvalis::testing
