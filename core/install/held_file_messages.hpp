// What the user reads while a file another program holds is waited for, and when it stays held.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/platform/held_files.hpp"

namespace korvalis::install {

// The status while waiting: "Файл NAME занят другой программой, ждём...".
std::string held_file_status(std::string_view file_name);

// The system's `description` of a refusal that outlasted the waits, followed by who holds the
// file: the programs the system names, else the likeliest reader of a new file, an antivirus.
std::string with_holder_note(std::string_view description, std::string_view file_name,
                             std::span<const std::string> programs);

// Emits the waiting status when a wait begins for another file than the last, and
// `stage_status` again once nothing holds the work up, so that the status line comes back to
// what the run is doing.
platform::HeldFileReporter status_reporter(EventSink& events, std::string stage_status);

}  // namespace korvalis::install
