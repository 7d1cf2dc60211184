// The command-line splitter against the quoting: split(build(args)) gives args back, and any
// line splits into arguments that quote back to the same split.
#include <string>
#include <vector>

#include "core/platform/command_line.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using korvalis::fuzz::check;
using korvalis::platform::build_command_line;
using korvalis::platform::split_command_line;

// Arguments are C strings, so the input's NUL bytes separate them.
std::vector<std::string> arguments_of(std::string_view bytes) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    arguments.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

bool needs_quotes(const std::string& argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

// The loader reads the program name without escapes: it cannot hold a quote, nor end with a
// backslash inside quotes. Windows file names never do either.
bool is_representable_program(const std::string& program) {
  return program.find('"') == std::string::npos &&
         !(needs_quotes(program) && !program.empty() && program.back() == '\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = korvalis::fuzz::as_text(data, size);

  const std::vector<std::string> arguments = arguments_of(bytes);
  if (is_representable_program(arguments.front()))
    check(split_command_line(build_command_line(arguments)) == arguments,
          "split(build(args)) == args");

  const std::vector<std::string> split = split_command_line(bytes);
  if (!split.empty() && is_representable_program(split.front()))
    check(split_command_line(build_command_line(split)) == split,
          "split(build(split(line))) == split(line)");
  return 0;
}
