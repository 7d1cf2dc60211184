// Splitting and quoting of Windows command lines, pure functions shared by both platform sides.
#include "core/platform/command_line.hpp"

namespace korvalis::platform {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The program name: quotes toggle, nothing escapes.
std::size_t read_program_name(std::string_view line, std::string& out) {
  std::size_t pos = 0;
  bool quoted = false;
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (is_blank(c) && !quoted) {
      break;
    } else {
      out += c;
    }
  }
  return pos;
}

// One ordinary argument starting at `pos`; returns the position after it.
std::size_t read_argument(std::string_view line, std::size_t pos, std::string& out) {
  bool quoted = false;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '\\') {
      std::size_t run = 0;
      while (pos < line.size() && line[pos] == '\\') {
        ++run;
        ++pos;
      }
      if (pos < line.size() && line[pos] == '"') {
        out.append(run / 2, '\\');
        if (run % 2 == 1) {
          out += '"';
          ++pos;
        }
      } else {
        out.append(run, '\\');
      }
    } else if (c == '"') {
      if (quoted && pos + 1 < line.size() && line[pos + 1] == '"') {
        out += '"';
        pos += 2;
      } else {
        quoted = !quoted;
        ++pos;
      }
    } else if (is_blank(c) && !quoted) {
      break;
    } else {
      out += c;
      ++pos;
    }
  }
  return pos;
}

std::size_t skip_blanks(std::string_view line, std::size_t pos) {
  while (pos < line.size() && is_blank(line[pos]))
    ++pos;
  return pos;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view command_line) {
  std::vector<std::string> arguments;
  if (command_line.empty())
    return arguments;
  std::string program;
  std::size_t pos = read_program_name(command_line, program);
  arguments.push_back(std::move(program));
  for (pos = skip_blanks(command_line, pos); pos < command_line.size();
       pos = skip_blanks(command_line, pos)) {
    std::string argument;
    pos = read_argument(command_line, pos, argument);
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string quote_command_line_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself is escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Backslashes before the closing quote are doubled so that they do not escape it.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string build_command_line(std::span<const std::string> arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty())
      line += ' ';
    line += quote_command_line_argument(argument);
  }
  return line;
}

}  // namespace korvalis::platform
