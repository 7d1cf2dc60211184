// What a whole installation that met a fault is checked for, on either system: the error starts
// with the page's text and says something after it, no success is claimed, and the folder holds
// what the fault left.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/install/recording_sink.hpp"

namespace korvalis::testing {

inline const std::string kDownloadingStatus = "Скачивание лаунчера...";
inline const std::string kRequestingUnversionedStatus = "Загрузка лаунчера с сервера...";
inline const std::string kUnpackingStatus = "Распаковка лаунчера...";

inline std::string requesting_status(const std::string& version) {
  return "Загрузка KORVALIS Launcher " + version + "...";
}

// The folder's entries below it, sorted; folders end in "/".
inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(folder))
    return {"(missing)"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    entries.push_back(std::filesystem::relative(entry.path(), folder).generic_string() +
                      (entry.is_directory() ? "/" : ""));
  }
  std::ranges::sort(entries);
  return entries;
}

// Progress goes down only where a download starts again from zero: as the first value after
// a status, never within one response. True when it never went down at all.
inline bool expect_progress_back_only_on_restart(const std::vector<RecordedEvent>& events) {
  int last = 0;
  bool status_before = false;
  bool went_back = false;
  for (const RecordedEvent& event : events) {
    if (event.name == kInstallStatusEvent) {
      status_before = true;
      continue;
    }
    const int value = event.payload.get<int>();
    if (value < last) {
      EXPECT_TRUE(status_before) << "progress went down within one response: " << value;
      went_back = true;
    }
    last = value;
    status_before = false;
  }
  return !went_back;
}

// Progress never passes unpacking nor goes back but on a restart, and the last status is
// `last_status`.
inline void expect_no_success_claimed(const std::vector<RecordedEvent>& events,
                                      const std::string& last_status) {
  std::string status;
  int highest = 0;
  for (const RecordedEvent& event : events) {
    if (event.name == kInstallStatusEvent)
      status = event.payload.get<std::string>();
    else
      highest = std::max(highest, event.payload.get<int>());
  }
  expect_progress_back_only_on_restart(events);
  EXPECT_LE(highest, 60) << "progress claims more than the download and unpacking";
  EXPECT_EQ(status, last_status);
}

// The failure's description after `text`, checked to be there; empty when the run succeeded or
// failed with another text.
inline std::string failure_detail(const std::expected<void, std::string>& installed,
                                  const std::string& text) {
  EXPECT_FALSE(installed) << "the run claims success";
  if (installed)
    return {};
  EXPECT_TRUE(installed.error().starts_with(text)) << installed.error();
  if (!installed.error().starts_with(text))
    return {};
  std::string detail = installed.error().substr(text.size());
  EXPECT_FALSE(detail.empty()) << "the error says nothing about the failure";
  return detail;
}

}  // namespace korvalis::testing
