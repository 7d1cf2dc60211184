// The support log: stamping, privacy, one write per line under a lock, and where the file goes.
#include "core/platform/support_log.hpp"

#include "core/platform/error_text.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/start_folder.hpp"

namespace korvalis::platform {
namespace {

// Notepad of older Windows versions shows a bare line feed as nothing.
constexpr std::string_view kLineEnd = kNativePathStyle == PathStyle::Windows ? "\r\n" : "\n";
// How many names past the default one are tried when two runs start in the same second.
constexpr int kNameAttempts = 20;

std::string two_digits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

struct UtcTime {
  std::string date;  // 2027-01-03
  unsigned hours, minutes, seconds, milliseconds;
};

UtcTime utc_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const auto since_midnight = duration_cast<milliseconds>(time - day);
  const auto total_ms = static_cast<unsigned long long>(since_midnight.count());
  return {std::to_string(static_cast<int>(date.year())) + "-" +
              two_digits(static_cast<unsigned>(date.month())) + "-" +
              two_digits(static_cast<unsigned>(date.day())),
          static_cast<unsigned>(total_ms / 3'600'000),
          static_cast<unsigned>(total_ms / 60'000 % 60),
          static_cast<unsigned>(total_ms / 1000 % 60), static_cast<unsigned>(total_ms % 1000)};
}

std::expected<std::unique_ptr<SupportLog>, std::string> log_at(const Path& path,
                                                               LogFileCreation how) {
  auto file = LogFile::create(path, how);
  if (!file)
    return std::unexpected(path_to_utf8(path) + ": " + error_text(file.error()));
  return std::make_unique<SupportLog>(std::move(*file), path_to_utf8(path), current_log_privacy());
}

}  // namespace

SupportLog::SupportLog() = default;

SupportLog::SupportLog(LogFile file, std::string location, LogPrivacy privacy)
    : file_(std::make_unique<LogFile>(std::move(file))),
      location_(std::move(location)),
      privacy_(std::move(privacy)) {}

SupportLog::~SupportLog() = default;

void SupportLog::write(std::string_view line) {
  if (!file_)
    return;
  std::string text = log_time_stamp(std::chrono::system_clock::now()) + " ";
  const std::string cleaned = private_line(line, privacy_);
  for (const char c : cleaned) {
    if (c == '\r')
      continue;
    if (c == '\n')
      text.append(kLineEnd).append("    ");
    else
      text.push_back(c);
  }
  text.append(kLineEnd);
  std::lock_guard lock(mutex_);
  file_->append(text);
}

std::string log_time_stamp(std::chrono::system_clock::time_point time) {
  const UtcTime utc = utc_time(time);
  const std::string ms = std::to_string(1000 + utc.milliseconds).substr(1);
  return utc.date + "T" + two_digits(utc.hours) + ":" + two_digits(utc.minutes) + ":" +
         two_digits(utc.seconds) + "." + ms + "Z";
}

std::string default_log_name(std::chrono::system_clock::time_point time) {
  const UtcTime utc = utc_time(time);
  return "korvalis-installer-" + utc.date + "-" + two_digits(utc.hours) + two_digits(utc.minutes) +
         two_digits(utc.seconds) + ".log";
}

std::expected<std::unique_ptr<SupportLog>, std::string> open_support_log(
    const std::optional<std::string>& file) {
  // Absolute, so that the page names it where the user finds it.
  if (file)
    return log_at(from_start_folder(path_from_utf8(*file)), LogFileCreation::Replace);
  const Path folder = temporary_folder();
  if (folder.empty())
    return std::unexpected(std::string("no folder for temporary files"));
  const std::string name = default_log_name(std::chrono::system_clock::now());
  const std::string stem = name.substr(0, name.size() - 4);
  std::expected<std::unique_ptr<SupportLog>, std::string> opened =
      log_at(folder / path_from_utf8(name), LogFileCreation::New);
  // A name taken (another run in the same second) or a link planted there: the next name.
  for (int attempt = 2; !opened && attempt <= kNameAttempts; ++attempt)
    opened = log_at(folder / path_from_utf8(stem + "-" + std::to_string(attempt) + ".log"),
                    LogFileCreation::New);
  return opened;
}

}  // namespace korvalis::platform
