// The growing file on POSIX: O_APPEND, readable by its owner only (it names the user's folders).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/log_file.hpp"

namespace korvalis::platform {

std::expected<LogFile, std::error_code> LogFile::create(const Path& path, LogFileCreation how) {
  // With New, O_EXCL makes open fail if anything already has this name, a dangling link included;
  // otherwise O_TRUNC empties an existing file first.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC |
                    (how == LogFileCreation::New ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  const int descriptor = open(path.c_str(), flags, 0600);
  if (descriptor < 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return LogFile(descriptor);
}

LogFile::LogFile(LogFile&& other) noexcept : handle_(other.handle_) {
  // The source gives up the descriptor, or its destructor would close it under the new owner.
  other.handle_ = kClosed;
}

LogFile::~LogFile() {
  if (handle_ != kClosed)
    close(static_cast<int>(handle_));
}

void LogFile::append(std::string_view text) noexcept {
  while (!text.empty()) {
    // A write may take only part of the text: if 60 of 100 bytes go out, the next round sends the
    // other 40.
    const ssize_t written = write(static_cast<int>(handle_), text.data(), text.size());
    if (written < 0 && errno == EINTR)
      continue;
    // The rest of the text is dropped without a report, since the caller gets no result.
    if (written <= 0)
      return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace korvalis::platform
