// A file-size resource limit stands in for the full disk; the immutable attribute (root) or
// missing write permission (anyone else) makes the folder unwritable.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "tests/install/fault_conditions.hpp"

namespace korvalis::testing {
namespace {

// Takes the error number as an argument, so callers that must run more calls first can save errno
// and pass the saved value.
std::string describe(const std::string& what, int error) {
  return what + ": " + std::generic_category().message(error);
}

// Created by apply only once both the limit and the signal action are in place, so the destructor
// has both to undo.
class PosixFileSizeLimit final : public FileSizeLimit {
 public:
  PosixFileSizeLimit(rlimit previous, struct sigaction previous_action)
      : previous_(previous), previous_action_(previous_action) {}
  ~PosixFileSizeLimit() override {
    // The limit goes back before the signal action. In the other order, a write past the limit in
    // between could meet SIGXFSZ with its default action and end the process.
    setrlimit(RLIMIT_FSIZE, &previous_);
    sigaction(SIGXFSZ, &previous_action_, nullptr);
  }
  std::error_code error() const override { return std::make_error_code(std::errc::file_too_large); }

 private:
  rlimit previous_;
  struct sigaction previous_action_;
};

// Toggles the immutable attribute, which stops root as well.
bool set_immutable(const std::filesystem::path& folder, bool on, int& error) {
  // O_DIRECTORY makes a path that is not a folder fail here with ENOTDIR. Reading rights are
  // enough, because the flags are changed by ioctl and not by writing.
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    error = errno;
    return false;
  }
  int flags = 0;
  // The flags are read first and written back with one bit changed, so the folder's other
  // attributes survive both switching on and off.
  bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // Taken before close, which may overwrite errno.
  error = done ? 0 : errno;
  close(descriptor);
  return done;
}

// While the attribute is set, entries can be neither added nor removed, so this object must be
// gone before the folder is cleaned up.
class ImmutableFolder final : public UnwritableFolder {
 public:
  explicit ImmutableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~ImmutableFolder() override {
    int ignored = 0;
    set_immutable(folder_, false, ignored);
  }
  std::error_code error() const override {
    return std::make_error_code(std::errc::operation_not_permitted);
  }

 private:
  std::filesystem::path folder_;
};

class ReadOnlyFolder final : public UnwritableFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~ReadOnlyFolder() override {
    std::error_code ignored;
    // The owner's rights are enough to fill and delete the folder again. The error is dropped, as
    // a destructor has no way to return it.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::error_code error() const override {
    return std::make_error_code(std::errc::permission_denied);
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::expected<std::unique_ptr<FileSizeLimit>, std::string> FileSizeLimit::apply(
    std::uint64_t bytes) {
  rlimit previous{};
  if (getrlimit(RLIMIT_FSIZE, &previous) != 0)
    return std::unexpected(describe("getrlimit", errno));
  // Past the limit the kernel sends SIGXFSZ, which would end the process; ignored, the write
  // fails with EFBIG instead, as a full disk fails it with an error.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous_action {};
  // Ignored before the limit is lowered, so that the limit is never in force while the signal can
  // still kill.
  if (sigaction(SIGXFSZ, &ignore, &previous_action) != 0)
    return std::unexpected(describe("sigaction", errno));
  rlimit limited = previous;
  // Only the soft limit drops. The hard limit stays, which lets an unprivileged process raise the
  // soft one back in the destructor. A value above the hard limit makes setrlimit fail.
  limited.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
    const int error = errno;
    // No object exists yet to restore the signal action, so it is undone here, after the error was
    // saved.
    sigaction(SIGXFSZ, &previous_action, nullptr);
    return std::unexpected(describe("setrlimit", error));
  }
  return std::make_unique<PosixFileSizeLimit>(previous, previous_action);
}

std::expected<std::unique_ptr<UnwritableFolder>, std::string> UnwritableFolder::apply(
    const std::filesystem::path& folder) {
  // Root passes over permission bits, so only other users get the chmod variant.
  if (geteuid() != 0) {
    std::error_code error;
    // All three write bits go and the rest stay: 0755 becomes 0555.
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, error);
    if (error)
      return std::unexpected("chmod: " + error.message());
    return std::make_unique<ReadOnlyFolder>(folder);
  }
  int error = 0;
  // Fails where the file system lacks the attribute or the process lacks the capability to set it,
  // as root in a container often does.
  if (!set_immutable(folder, true, error)) {
    return std::unexpected(
        describe("the immutable attribute, which root needs here, is refused", error));
  }
  return std::make_unique<ImmutableFolder>(folder);
}

}  // namespace korvalis::testing
