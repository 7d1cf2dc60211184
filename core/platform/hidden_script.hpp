// The one way to run a PowerShell script without a window, and to quote values in scripts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis::platform {

// Starts PowerShell with "-NoProfile -WindowStyle Hidden -Command <script>" and returns as soon
// as the process exists; the error is the system's description of a failed start.
std::expected<void, std::string> start_hidden_script(
    const std::string& script, const std::optional<std::string>& working_folder = std::nullopt);

// Doubles every single-quote character (U+0027, U+2018 to U+201B) for a single-quoted literal.
std::string escape_single_quotes(std::string_view value);

// `value` as a complete single-quoted PowerShell literal: quotes around the escaped text.
std::string single_quoted_literal(std::string_view value);

// The arguments PowerShell gets for `script`, the script itself last and whole.
std::vector<std::string> hidden_script_arguments(const std::string& script);

}  // namespace korvalis::platform
