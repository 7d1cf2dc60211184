// Child processes through posix_spawnp; detached children are reaped by a small waiter thread.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <vector>

#include "core/platform/process.hpp"

// Starts programs with posix_spawnp and this process's environment. Detached starts hand the child
// to a waiter thread and return at once; run_hidden_and_wait instead redirects the child's
// streams, drains its output and then waits. Each child is waited for exactly once, by one of
// these two routes.
extern char** environ;

namespace korvalis::platform {
namespace {

// Takes the code as an argument because posix_spawnp returns its error instead of setting errno.
std::error_code last_error(int code) {
  return {code, std::system_category()};
}

// Owns the file actions of one spawn.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  // A copy would make two destructors destroy the same actions.
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

std::expected<pid_t, std::error_code> spawn(const std::string& program,
                                            std::span<const std::string> arguments,
                                            posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  // The program name goes first, as argv[0]. The pointers borrow the caller's strings, which
  // outlive the call, and the null entry ends the list.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
  if (result != 0)
    return std::unexpected(last_error(result));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal may interrupt the wait before the child ends, so EINTR tries again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention: exit code 3 gives 3, death by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Detached children must still be reaped, or each would stay a zombie until the program ends.
void reap_in_background(pid_t pid) {
  std::thread([pid] { wait_for(pid); }).detach();
}

std::expected<void, std::error_code> start_detached(const std::string& program,
                                                    std::span<const std::string> arguments,
                                                    const std::optional<std::string>& folder) {
  FileActions actions;
  // Changes the folder in the child only; this process keeps its own.
  if (folder)
    posix_spawn_file_actions_addchdir_np(actions.get(), folder->c_str());
  auto pid = spawn(program, arguments, actions.get());
  if (!pid)
    return std::unexpected(pid.error());
  reap_in_background(*pid);
  return {};
}

// Reads both pipes until both are closed, so that a chatty child can never block on a full one.
void drain(std::array<int, 2> fds) {
  std::array<pollfd, 2> polled{pollfd{fds[0], POLLIN, 0}, pollfd{fds[1], POLLIN, 0}};
  std::array<char, 4096> buffer{};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (pollfd& entry : polled) {
      // poll skips negative descriptors and reports no events for them, so a closed pipe can stay
      // in the array.
      if (entry.fd < 0 || entry.revents == 0)
        continue;
      // Zero means that all write ends are closed; an error also ends this pipe. Data read is
      // overwritten by the next read.
      if (read(entry.fd, buffer.data(), buffer.size()) <= 0) {
        close(entry.fd);
        entry.fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

std::string system_program_name(SystemProgram program) {
  switch (program) {
    case SystemProgram::PowerShell:
      return "powershell";
    case SystemProgram::TaskKill:
      return "taskkill";
  }
  return {};
}

std::expected<void, std::error_code> start_hidden(
    SystemProgram program, std::span<const std::string> arguments,
    const std::optional<std::string>& working_folder) {
  return start_detached(system_program_name(program), arguments, working_folder);
}

std::expected<int, std::error_code> run_hidden_and_wait(SystemProgram program,
                                                        std::span<const std::string> arguments) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of children started meanwhile by other threads, which
  // would hold the write ends open and delay the end of file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0)
    return std::unexpected(last_error(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Saved first, as close may change errno.
    const int error = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return std::unexpected(last_error(error));
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicates on the standard descriptors do not carry close-on-exec, so they survive into
  // the program.
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], STDERR_FILENO);
  auto pid = spawn(system_program_name(program), arguments, actions.get());
  // The parent's write ends must go before draining, or the reads would never see the end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!pid) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return std::unexpected(pid.error());
  }
  // Drained before waiting: a child stuck on a full pipe would never exit.
  drain({out_pipe[0], err_pipe[0]});
  return wait_for(*pid);
}

unsigned long current_process_id() {
  return static_cast<unsigned long>(getpid());
}

std::expected<void, std::error_code> open_with_system(
    const std::string& target, const std::optional<std::string>& working_folder) {
  const std::array<std::string, 1> arguments{target};
  return start_detached("xdg-open", arguments, working_folder);
}

}  // namespace korvalis::platform
