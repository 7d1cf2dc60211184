// uninstall: stop the launcher, remove the installation and its traces; self-deletion at exit.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/platform/held_file_policy.hpp"

namespace korvalis::system {

// What `close_app` needs to know of a removal that ran in this process.
struct RemovalOutcome {
  std::string folder;
  // The folder was emptied as a dedicated installation folder, so it may be deleted as a whole.
  bool dedicated_folder = false;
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

// The removal's pauses: after stopping the launcher, before and after the last stage; and the
// first wait for files another program holds (the later ones grow from it).
struct RemovalPauses {
  std::chrono::milliseconds after_stop{500};
  std::chrono::milliseconds before_finish{800};
  std::chrono::milliseconds after_finish{500};
  std::chrono::milliseconds held_file_wait{platform::kFirstHeldFileWait};
};

// The fixed script that deletes the installed-programs entry, silently when it is not there.
std::string_view uninstall_entry_removal_script();

// Removes the installation in `target_path`, emitting status and progress; never fails.
void uninstall(EventSink& events, const std::string& target_path, RemovalState& state,
               const RemovalPauses& pauses = {});

// Called by close_app right before the process ends: in uninstaller mode, after a completed
// removal, starts the delayed self-deletion. Failures are ignored.
void prepare_exit(bool running_as_uninstaller, const RemovalState& state);

}  // namespace korvalis::system
