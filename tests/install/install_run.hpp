// korvalis-invoke start_installation as a child process whose output lines are read as they
// come, for runs that a test kills.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "cmake/build_paths.hpp"

extern char** environ;

namespace korvalis::testing {

// korvalis-invoke start_installation as a child whose output lines are read as they come.
class InstallRun {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kHangLimit{30};

  explicit InstallRun(const std::filesystem::path& folder) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    const std::string arguments = R"({"targetPath": ")" + folder.string() + R"("})";
    const char* argv[] = {build_paths::kInvoke, "start_installation", arguments.c_str(), nullptr};
    const int spawned = posix_spawn(&pid_, build_paths::kInvoke, &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    output_ = pipe_ends[0];
    if (spawned != 0)
      throw std::runtime_error("posix_spawn");
  }
  ~InstallRun() {
    kill_now();
    close(output_);
  }

  // When the line holding `text` came; nothing when the output ended or hung before it.
  std::optional<Clock::time_point> wait_for(const std::string& text) {
    const auto deadline = Clock::now() + kHangLimit;
    while (true) {
      if (const auto at = seen_.find(text); at != std::string::npos) {
        seen_.erase(0, at + text.size());
        return Clock::now();
      }
      pollfd ready{output_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= std::chrono::milliseconds(0) ||
          poll(&ready, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0)
        return std::nullopt;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void kill_now() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The exit code once the child ends by itself.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string seen_;
};

}  // namespace korvalis::testing
