// Runs minisign from PATH with its standard streams on the null device, so it never waits for
// a password.
#include "tests/install/minisign_tool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "tests/support/temp_folder.hpp"

extern char** environ;

namespace korvalis::testing {
namespace {

void run_minisign(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "minisign");
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO})
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0)
    throw std::runtime_error("minisign cannot be started (is it on PATH?)");
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("minisign failed: " + arguments[1]);
}

// The second line of a .pub file.
std::string base64_line(const std::string& public_key_file) {
  const std::size_t start = public_key_file.find('\n') + 1;
  return public_key_file.substr(start, public_key_file.find('\n', start) - start);
}

}  // namespace

MinisignTool::MinisignTool(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

std::string MinisignTool::make_key(const std::string& name) const {
  const auto public_key = folder_ / (name + ".pub");
  run_minisign(
      {"-G", "-W", "-f", "-p", public_key.string(), "-s", (folder_ / (name + ".key")).string()});
  return base64_line(read_file(public_key));
}

std::string MinisignTool::sign(const std::string& name, const std::string& content,
                               const std::string& trusted_comment, bool legacy) const {
  const auto file = folder_ / "signed";
  const auto signature = folder_ / "signed.minisig";
  write_file(file, content);
  std::vector<std::string> arguments = {"-S",
                                        "-s",
                                        (folder_ / (name + ".key")).string(),
                                        "-x",
                                        signature.string(),
                                        "-t",
                                        trusted_comment,
                                        "-m",
                                        file.string()};
  if (legacy)
    arguments.push_back("-l");
  run_minisign(arguments);
  return read_file(signature);
}

}  // namespace korvalis::testing
