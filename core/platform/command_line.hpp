// Windows command lines as the Microsoft C runtime reads them, and the quoting that round-trips.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis::platform {

// Splits a command line by the rules of the Microsoft C runtime (2008 and later): blanks
// separate, double quotes group and are removed, backslashes escape a following quote, and ""
// inside a quoted run is a literal quote. The first element (the program) follows the simpler
// rule of the system loader: it ends at the first blank outside quotes, and backslashes are
// taken literally.
std::vector<std::string> split_command_line(std::string_view command_line);

// Quotes one argument so that `split_command_line` gives it back unchanged.
std::string quote_command_line_argument(std::string_view argument);

// Joins arguments into one command line, each quoted where needed.
std::string build_command_line(std::span<const std::string> arguments);

}  // namespace korvalis::platform
