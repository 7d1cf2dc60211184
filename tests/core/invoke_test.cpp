// korvalis-invoke as a user runs it: its output contract and the launch modes of its own process.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "cmake/build_paths.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis {
namespace {

// An exit_code of -1 means that the tool could not be started or did not end by a normal exit.
struct ToolRun {
  std::string output;
  int exit_code;
};

// The line goes through the shell, so callers quote paths and JSON themselves. Standard error is
// discarded, which leaves output with standard output alone.
ToolRun run(const std::string& command_line) {
  ToolRun result{{}, -1};
  FILE* pipe = popen((command_line + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr)
    return result;
  std::array<char, 4096> buffer{};
  // Reads until fread returns 0, before pclose, so that the tool is not left writing into a pipe
  // nobody reads.
  while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) {
    result.output.append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  // pclose returns a wait status, from which the exit code has to be extracted.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const std::string kInvoke = build_paths::kInvoke;

// Exit code 0 goes with an "ok" line, 1 with an "error" line, and 2 with no output at all, for a
// missing command or unreadable JSON. Launch arguments such as /s come after the JSON argument,
// which is why those rows pass '{}' first.
TEST(Invoke, AnswersOneJsonLineAndExitCodes) {
  const struct {
    std::string arguments;
    std::string output;
    int exit_code;
  } cases[] = {
      {"is_uninstaller", "{\"ok\":false}\n", 0},
      {"is_silent_update", "{\"ok\":false}\n", 0},
      {"is_silent_update '{}' x /s", "{\"ok\":true}\n", 0},
      {"get_install_dir_from_args", "{\"ok\":null}\n", 0},
      {"get_install_dir_from_args '{}' --install-dir '/opt/my games'",
       "{\"ok\":\"/opt/my games\"}\n", 0},
      {"get_current_dir",
       "{\"ok\":\"" + std::filesystem::path(kInvoke).parent_path().string() + "\"}\n", 0},
      {"check_installed '{\"targetPath\": \"/nonexistent\"}'", "{\"ok\":false}\n", 0},
      {"Is_uninstaller", "{\"error\":\"command Is_uninstaller not found\"}\n", 1},
      {"", "", 2},
      {"check_installed 'not json'", "", 2},
  };
  for (const auto& c : cases) {
    const ToolRun result = run(c.arguments.empty() ? kInvoke : kInvoke + " " + c.arguments);
    EXPECT_EQ(result.output, c.output) << c.arguments;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments;
  }
}

// The tool judges its own executable, so it is really copied and run under each name. The second
// name has other text on both sides of the word, capitals and no extension.
TEST(Invoke, ACopyNamedUninstallRunsAsTheUninstaller) {
  testing::TempFolder temp;
  for (const std::string name : {"uninstall.exe", "Old-UNINSTALL-tool"}) {
    const auto copy = temp / name;
    std::filesystem::copy_file(kInvoke, copy);
    EXPECT_EQ(run("'" + copy.string() + "' is_uninstaller").output, "{\"ok\":true}\n");
    EXPECT_EQ(run("'" + copy.string() + "' get_current_dir").output,
              "{\"ok\":\"" + temp.path().string() + "\"}\n");
  }
}

}  // namespace
}  // namespace korvalis
