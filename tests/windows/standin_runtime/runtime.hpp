// The stand-in runtime as one process sees it: the environment's thread, what the shell passed
// when it created the environment, and the web view it made last.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/windows/standin_runtime/ui_thread.hpp"

namespace korvalis::standin {

class Controller;

// Valid once an environment exists.
UiThread& ui_thread();

// The newest controller, or null before the shell made one; touched on the environment's thread.
Controller* current_controller();

// What the shell passed to the entry point: user data folder, runtime type, options.
const nlohmann::json& environment_record();

// A call on an object of the web view from a thread other than the environment's: recorded for
// the tests and refused as the real runtime refuses it.
HRESULT refuse_wrong_thread(const char* method);
nlohmann::json wrong_thread_calls();

// The failure the test planned for the next creation of "failEnvironment" or "failController".
std::optional<HRESULT> planned_failure(const char* step);

// The pipe named by KORVALIS_STANDIN_PIPE through which a test drives this process.
void start_control_pipe();

}  // namespace korvalis::standin
