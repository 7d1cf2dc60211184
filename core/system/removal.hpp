// uninstall: stop the launcher, remove the installation and its traces; self-deletion at exit.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/events.hpp"

namespace korvalis::system {

// What `close_app` needs to know of a removal that ran in this process.
struct RemovalOutcome {
  std::string folder;
};

// Written by the removal task, read by close_app on the window's thread.
class RemovalState {
 public:
  void record(RemovalOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
  }
  std::optional<RemovalOutcome> completed() const {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<RemovalOutcome> outcome_;
};

// Removes the installation in `target_path`, emitting status and progress; never fails.
void uninstall(EventSink& events, const std::string& target_path, RemovalState& state);

// Called by close_app right before the process ends: in uninstaller mode, after a completed
// removal, starts the delayed self-deletion. Failures are ignored.
void prepare_exit(bool running_as_uninstaller, const RemovalState& state);

}  // namespace korvalis::system
