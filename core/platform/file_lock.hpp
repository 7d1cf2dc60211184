// A lock that one process at a time holds through a file of its own, released when the holder
// ends, however it ends (a kill included), and removed with the lock.
#pragma once

#include <cstdint>
#include <optional>

#include "core/platform/path.hpp"

namespace korvalis::platform {

class FileLock {
 public:
  // Waits until no other holder has the lock at `path`, creating the file when it is missing.
  // Nothing when the file cannot be made or opened (a missing or unwritable folder).
  static std::optional<FileLock> acquire(const Path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Removes the file and releases the lock.
  ~FileLock();

 private:
  FileLock(std::intptr_t handle, Path path) : handle_(handle), path_(std::move(path)) {}
  static constexpr std::intptr_t kReleased = -1;
  std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE on Windows
  Path path_;
};

}  // namespace korvalis::platform
