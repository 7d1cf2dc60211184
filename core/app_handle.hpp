// The process-wide application handle: what command handlers may ask of the shell.
#pragma once

#include "core/events.hpp"

namespace korvalis {

class AppHandle : public EventSink {
 public:
  // Minimises the window labelled "main"; false when there is no such window.
  virtual bool minimize_main_window() = 0;
  // Ends the process at once with `code`; running tasks are cut off where they stand.
  [[noreturn]] virtual void exit_process(int code) = 0;
};

}  // namespace korvalis
