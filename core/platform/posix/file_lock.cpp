// The file lock on POSIX: flock on the file, which the kernel drops with the holder's last
// descriptor. The file is unlinked before it is unlocked, so a waiter that then gets the lock on
// the unlinked file sees that the path no longer leads to it and starts again.
#include "core/platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvalis::platform {
namespace {

bool still_names(int descriptor, const std::filesystem::path& path) {
  struct stat held {};
  struct stat named {};
  return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int lock_blocking(int descriptor) {
  int result = 0;
  do {
    result = flock(descriptor, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  while (true) {
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
      return std::nullopt;
    if (lock_blocking(descriptor) != 0) {
      close(descriptor);
      return std::nullopt;
    }
    if (still_names(descriptor, path))
      return FileLock(descriptor, path);
    close(descriptor);  // the holder before removed it while this one waited
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kReleased;
}

FileLock::~FileLock() {
  if (handle_ == kReleased)
    return;
  unlink(path_.c_str());
  close(static_cast<int>(handle_));
}

}  // namespace korvalis::platform
