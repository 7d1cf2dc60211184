// The support log a user asks for with /LOG: UTF-8 lines stamped with the UTC time, each written
// whole under a lock and handed to the system at once, so that a log stays readable up to the
// last line however the process ends. Off, it costs nothing and writes nothing.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/log_file.hpp"
#include "core/platform/log_privacy.hpp"
#include "core/platform/path.hpp"

namespace korvalis::platform {

class SupportLog {
 public:
  // A log that is off.
  SupportLog();
  // A log into `file`, shown to the user as `location`; every line passes `privacy`.
  SupportLog(LogFile file, std::string location, LogPrivacy privacy);
  ~SupportLog();
  SupportLog(const SupportLog&) = delete;
  SupportLog& operator=(const SupportLog&) = delete;

  bool enabled() const { return file_ != nullptr; }
  // Where the log is, as the user finds it; empty when off.
  const std::string& location() const { return location_; }

  // One line (a line break inside starts a continuation line); callable from any thread.
  void write(std::string_view line);

 private:
  std::unique_ptr<LogFile> file_;
  std::string location_;
  LogPrivacy privacy_;
  std::mutex mutex_;
};

// "2027-01-03T10:47:00.123Z".
std::string log_time_stamp(std::chrono::system_clock::time_point time);

// "korvalis-installer-2027-01-03-104700.log", of the UTC time (file names cannot hold ":").
std::string default_log_name(std::chrono::system_clock::time_point time);

// Opens the log the user asked for: `file` (replaced when it exists), or, when there is none, a
// new file of the default name in the temporary folder (another name when that one is taken).
std::expected<std::unique_ptr<SupportLog>, std::string> open_support_log(
    const std::optional<std::string>& file);

}  // namespace korvalis::platform
