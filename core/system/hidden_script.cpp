// Hidden script runner (placeholder until the runner lands).
#include "core/system/hidden_script.hpp"

namespace korvalis::system {

// Starting a script runs nothing and gives back an error text as the unexpected value; the waiting
// call returns at once, and the quote helper returns its input unchanged.
std::expected<void, std::string> start_hidden_script(const std::string&,
                                                     const std::optional<std::string>&) {
  return std::unexpected(std::string("the hidden script runner is not available yet"));
}

void run_hidden_and_wait(platform::SystemProgram, std::span<const std::string>) {}

std::string escape_single_quotes(std::string_view value) {
  return std::string(value);
}

}  // namespace korvalis::system
