// Runs a program with arguments (no shell) and keeps what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvalis::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `program` is looked up on PATH when it has no slash; `input` becomes its standard input. The
// streams pass through files in `folder`.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder, const std::string& input = "");

}  // namespace korvalis::testing
