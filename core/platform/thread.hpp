// Runs one piece of work on a new thread with a stack of a chosen size, and waits for it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <system_error>

namespace korvalis::platform {

// Starts a thread named `name` with `stack_size` bytes of stack, runs `work` on it and joins it.
// Fails only when the thread cannot be started.
std::expected<void, std::error_code> run_on_thread_with_stack(std::size_t stack_size,
                                                              const std::string& name,
                                                              std::function<void()> work);

}  // namespace korvalis::platform
