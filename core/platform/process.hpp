// Child processes without a window: the system programs the product drives, and the system opener.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace korvalis::platform {

// The only programs the product starts by name. Windows resolves them in the system folder;
// elsewhere they are looked up on PATH (tests put recording stand-ins there).
enum class SystemProgram { PowerShell, TaskKill };

// The name looked up on PATH, or the file name under the Windows system folder.
std::string system_program_name(SystemProgram program);

// Starts `program` with `arguments` without a window and returns once the process exists. The
// child inherits the standard streams and environment and is never waited for.
std::expected<void, std::error_code> start_hidden(
    SystemProgram program, std::span<const std::string> arguments,
    const std::optional<std::string>& working_folder = std::nullopt);

// Runs `program` without a window, standard input from the null device, both output streams
// read to their end and discarded; waits without a time limit and returns the exit status.
std::expected<int, std::error_code> run_hidden_and_wait(SystemProgram program,
                                                        std::span<const std::string> arguments);

// The running process's id, as the system's tools name it.
unsigned long current_process_id();

// Opens `target` (a file or a URL) with the system's default handler, in `working_folder`.
std::expected<void, std::error_code> open_with_system(
    const std::string& target, const std::optional<std::string>& working_folder = std::nullopt);

}  // namespace korvalis::platform
