// posix_spawnp with the password handed through a pipe that is filled before minisign starts,
// so it can never block or meet a closed reader.
#include "tools/bundle_maker/minisign_signer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

// Runs minisign as a child process and returns the signature texts it leaves on disk.
// minisign_sign first obtains a descriptor for the password, or none, then run_minisign starts the
// child, collects its standard error and waits for it. An unsuccessful end becomes a message built
// from the last line the child wrote; otherwise the .minisig files are read back in the order of
// the files given.
extern char** environ;

namespace korvalis::bundle_maker {
namespace {

using Failure = std::unexpected<std::string>;

// Closes on destruction; -1 is no descriptor.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  // The source is left at -1, so the descriptor is closed once only.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    // After the swap the other object holds the old descriptor and closes it when destroyed.
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  // Close-on-exec keeps both ends out of the child, except for the copies that run_minisign makes
  // on purpose.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
  return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

std::expected<std::string, std::string> password_line(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line))
    return Failure("cannot read the password file " + file.string());
  // A file with Windows line ends works too: "secret\r\n" gives "secret\n". An empty file fails in
  // getline above, while an empty first line is passed on as an empty password.
  if (line.ends_with('\r'))
    line.pop_back();
  return line + "\n";
}

// minisign's standard input: the password through a filled pipe, else this program's own.
std::expected<Descriptor, std::string> password_input(const SigningKey& key) {
  if (!key.password_file)
    return Descriptor();
  auto line = password_line(*key.password_file);
  if (!line)
    return Failure(line.error());
  auto pipe = make_pipe();
  if (!pipe)
    return Failure(pipe.error());
  // A password is far smaller than a pipe's buffer, so this never waits.
  if (write(pipe->write.get(), line->data(), line->size()) != static_cast<ssize_t>(line->size()))
    return Failure(std::string("cannot hand over the password: ") + std::strerror(errno));
  // The write end closes on return, but the line stays in the pipe: minisign reads it and then
  // meets the end of input.
  return std::move(pipe->read);
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  // Zero means that every write end is closed. An interrupted read is repeated; another error ends
  // the loop and keeps the text read so far.
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// For "first\nsecond\r\n" the trailing line ends go first, then the text after the last newline is
// returned: "second". Text without a newline comes back whole.
std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  const std::size_t start = text.find_last_of('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

struct Run {
  int status = 0;
  std::string errors;  // minisign's standard error, when it was not left on the terminal
};

std::expected<Run, std::string> run_minisign(std::vector<std::string> arguments,
                                             const Descriptor& input) {
  // At a terminal minisign's prompt must be seen; elsewhere its message is kept for ours.
  const bool prompts = input.get() < 0 && isatty(STDIN_FILENO);
  auto errors = make_pipe();
  if (!errors)
    return Failure(errors.error());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy that dup2 makes on standard input does not carry close-on-exec, so it survives into
  // minisign.
  if (input.get() >= 0)
    posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!prompts)
    posix_spawn_file_actions_adddup2(&actions, errors->write.get(), STDERR_FILENO);
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which must stay alive and unchanged until the
  // spawn.
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (started != 0)
    return Failure("cannot start minisign (Debian's package minisign): " +
                   std::string(std::strerror(started)));
  // While this program held a write end, read_all would never see the end of the pipe.
  errors->write.reset();
  // Reads before waiting: a child that filled the pipe would block, and waiting for it first would
  // never end.
  Run run{0, read_all(errors->read.get())};
  while (waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> minisign_sign(
    const SigningKey& key, const std::string& trusted_comment,
    const std::vector<std::filesystem::path>& files) {
  auto input = password_input(key);
  if (!input)
    return Failure(input.error());
  std::vector<std::string> arguments{"minisign",      "-S", "-s", key.secret_key.string(), "-t",
                                     trusted_comment, "-m"};
  // The files come last because they are the values of "-m".
  for (const auto& file : files)
    arguments.push_back(file.string());
  const auto run = run_minisign(std::move(arguments), *input);
  if (!run)
    return Failure(run.error());
  // The exit code has a meaning only after a normal exit; a child ended by a signal counts as
  // failed too.
  if (!WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) {
    const std::string said = last_line(run->errors);
    // "get_password()" is all minisign says when no password came.
    const std::string hint = said.find("assword") != std::string::npos
                                 ? " (the key's password goes to the terminal, to standard "
                                   "input or through --password-file)"
                                 : "";
    return Failure("minisign could not sign" + (said.empty() ? std::string() : ": " + said) + hint);
  }
  std::vector<std::string> signatures;
  for (const auto& file : files) {
    std::ifstream in(file.string() + ".minisig", std::ios::binary);
    if (!in)
      return Failure("minisign wrote no signature for " + file.string());
    signatures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return signatures;
}

}  // namespace korvalis::bundle_maker
