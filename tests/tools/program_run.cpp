// posix_spawnp with the three standard streams on files.
#include "tests/tools/program_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "tests/support/temp_folder.hpp"

// Runs a child program to its end and hands back its exit code and printed text. The input file is
// complete before the start and the output files are read after the wait, so no pipe can fill up
// and block the child. Calls that share a folder reuse the same three file names, so they must not
// overlap.
extern char** environ;

namespace korvalis::testing {

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder, const std::string& input) {
  const auto in = folder / "run.in";
  const auto out = folder / "run.out";
  const auto err = folder / "run.err";
  write_file(in, input);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `words`, which must stay alive and unchanged until the
  // spawn.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int started =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  // posix_spawnp returns the error number itself; a failed start leaves exit_code at -1 and both
  // texts empty.
  if (started != 0)
    return run;
  int status = 0;
  // A signal can interrupt the wait before the child ends, so EINTR waits again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that exits with 3 gives 3; one killed by a signal gives -1, with its output still read
  // below.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

}  // namespace korvalis::testing
