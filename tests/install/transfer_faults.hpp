// The table of transfer faults that the development server scripts under /faults/SCRIPT, for
// whole installations on either system: how each run ends, which requests the server saw, what
// the status line said while waiting, and whether the bar went back. Its main rows also run
// under Wine through WinHTTP. Rows whose script is "signed" need the build to trust the key
// that signed the server's bundle.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/install/download/http_date.hpp"
#include "tests/install/fault_outcome.hpp"

namespace korvalis::testing {

using namespace std::chrono_literals;

// A bundle request as the server saw it; empty headers were absent.
struct SeenBundleRequest {
  std::string path;
  std::string range;
  std::string if_range;
  std::string cache_control;
};

inline const std::string kAnyHttpDate = "(an HTTP date)";

struct ExpectedRequest {
  std::string range = {};
  std::string if_range = {};  // kAnyHttpDate: a Last-Modified date
  std::string cache_control = {};
  std::string path_end = {};  // checked where set
};

inline const std::string kResumingStatus = "Соединение прервано, продолжаем загрузку...";
inline const std::string kRestartingStatus = "Соединение прервано, начинаем загрузку заново...";
inline const std::string kRangeRefusedStatus =
    "Сервер не продолжил загрузку, начинаем её заново...";
inline const std::string kServerBusyStatus = "Сервер занят, повторяем попытку...";
inline const std::string kDownloadingAgainStatus =
    "Загрузка пришла повреждённой, скачиваем заново...";
inline const std::string kDamagedText =
    "Загрузка повреждена: скачанный лаунчер не совпадает с опубликованным, возможно, прокси или "
    "антивирус изменяет загружаемые файлы";
inline const std::string kNotSignedText =
    "Лаунчер не подписан разработчиком: подпись отсутствует или не подходит к этой версии";

struct TransferFault {
  std::string name;
  std::string script;
  std::optional<std::string> error;  // how the error starts; none: the installation succeeds
  std::vector<ExpectedRequest> requests;
  std::vector<std::string> waits;  // the statuses between the answers, in order
  bool bar_goes_back = false;      // a restart from zero shows on the bar
  bool main = false;               // also under Wine through WinHTTP
  std::size_t resume_every = 0;    // requests and waits: one more resumption per this many bytes
  std::chrono::milliseconds head_limit = 20s;
  std::chrono::milliseconds stall_limit = 1s;
};

inline void PrintTo(const TransferFault& fault, std::ostream* out) {
  *out << fault.name;
}

inline bool is_signed(const TransferFault& fault) {
  return fault.script.find("signed") != std::string::npos;
}

// Where the faults cut the body: inside every test bundle, which are some 50 to 70 KB.
inline constexpr std::size_t kCut = 20000;
inline const std::string kFromCut = "bytes=20000-";
inline const std::string kETag = "\"bundle\"";
inline const ExpectedRequest kWhole{};

inline std::vector<ExpectedRequest> times(int count, const ExpectedRequest& request) {
  return std::vector<ExpectedRequest>(static_cast<std::size_t>(count), request);
}

inline std::vector<std::string> times(int count, const std::string& status) {
  return std::vector<std::string>(static_cast<std::size_t>(count), status);
}

// clang-format off
inline const TransferFault kTransferFaults[] = {
    {"ResumesAfterADropWithItsETag", "drop-at-20000", std::nullopt,
     {kWhole, {kFromCut, kETag}}, {kResumingStatus}, false, true},
    {"ResumesAfterEachOfManyDrops", "drop-every-20000", std::nullopt,
     {}, {}, false, true, kCut},
    {"ResumesAfterAStallWithTheConnectionOpen", "stall-at-20000", std::nullopt,
     {kWhole, {kFromCut, kETag}}, {kResumingStatus}, false, true},
    {"WaitsForABusyServerAndKeepsNoneOfItsAnswer", "busy-once", std::nullopt,
     {kWhole, kWhole}, {kServerBusyStatus}, false, true},
    {"SlowSteadyBodyOutlastsTheHeadLimit", "trickle-300", std::nullopt,
     {kWhole}, {}, false, true, 0, 1s, 1s},
    {"TakesTheWholeFileWhenRangeIsIgnored", "drop-at-20000+ignore-range", std::nullopt,
     {kWhole, {kFromCut, kETag}}, {kResumingStatus}, true, true},
    {"TakesTheNewFileWhenTheETagChanged", "drop-at-20000+etag-changes", std::nullopt,
     {kWhole, {kFromCut, "\"bundle-0\""}}, {kResumingStatus}, true},
    {"StartsOverAfterAPartAtTheWrongOffset", "drop-at-20000+wrong-offset", std::nullopt,
     {kWhole, {kFromCut, kETag}, kWhole}, {kResumingStatus, kRangeRefusedStatus}, true},
    {"StartsOverWhenTheRangeIsRefused", "drop-at-20000+range-refused", std::nullopt,
     {kWhole, {kFromCut, kETag}, kWhole}, {kResumingStatus, kRangeRefusedStatus}, true, true},
    {"ResumesOnAnOldLastModified", "drop-at-20000+last-modified", std::nullopt,
     {kWhole, {kFromCut, kAnyHttpDate}}, {kResumingStatus}, false},
    {"StartsOverOnAWeakETag", "drop-at-20000+weak-etag", std::nullopt,
     {kWhole, kWhole}, {kRestartingStatus}, true, true},
    {"StartsOverWithoutValidators", "drop-at-20000+no-validators", std::nullopt,
     {kWhole, kWhole}, {kRestartingStatus}, true},
    {"ResumesWithoutValidatorsWhenTheContentIsChecked", "drop-at-20000+no-validators+checked",
     std::nullopt, {kWhole, {kFromCut}}, {kResumingStatus}, false, true},
    {"ResumesOnAWeakETagWhenTheContentIsChecked", "drop-at-20000+weak-etag+checked",
     std::nullopt, {kWhole, {kFromCut}}, {kResumingStatus}, false},
    // The same address again: the redirect leads elsewhere, and the other ETag refuses the rest.
    {"RedirectTargetChangesBetweenAttempts", "drop-at-20000+redirect-moves", std::nullopt,
     {{"", "", "", "/launcher/launcher-bundle.zip"},
      {"", "", "", "/mirror/1/launcher-bundle.zip"},
      {kFromCut, "\"mirror-1\"", "", "/launcher/launcher-bundle.zip"},
      {kFromCut, "\"mirror-1\"", "", "/mirror/2/launcher-bundle.zip"}},
     {kResumingStatus}, true, true},
    {"DamagedDownloadIsFetchedOnceMorePastCaches", "corrupt-once+checked", std::nullopt,
     {kWhole, {"", "", "no-cache"}}, {kDownloadingAgainStatus}, true, true},
    {"DamagedTwiceFailsTheInstallation", "corrupt+checked", kDamagedText,
     {kWhole, {"", "", "no-cache"}}, {kDownloadingAgainStatus}, true},
    // A proxy that changes bytes makes a good signature fail as it makes a checksum fail.
    {"UncoveredBySignatureIsFetchedOnceMorePastCaches", "corrupt-once+signed", std::nullopt,
     {kWhole, {"", "", "no-cache"}}, {kDownloadingAgainStatus}, true, true},
    {"UncoveredTwiceFailsAsNotSigned", "corrupt+signed", kNotSignedText,
     {kWhole, {"", "", "no-cache"}}, {kDownloadingAgainStatus}, true, true},
    // Without a length only the announced size tells that the body goes on past the bundle.
    {"BodyWithoutLengthPastTheSizeIsDamaged", "overlong+checked", kDamagedText,
     {kWhole, {"", "", "no-cache"}}, {kDownloadingAgainStatus}, false, true},
    // A server that ignores If-Range sends a part of the changed file; its ETag tells.
    {"StartsOverOnAPartUnderAnotherETag", "drop-at-20000+etag-changes+ignore-if-range",
     std::nullopt, {kWhole, {kFromCut, "\"bundle-0\""}, kWhole},
     {kResumingStatus, kRangeRefusedStatus}, true, true},
    // Five retries in a row that gain nothing, then the last cause. Bytes fetched again after a
    // restart are no gain.
    {"BodyShorterThanAnnouncedEveryTime", "short", "Ошибка загрузки: ",
     times(6, kWhole), times(5, kRestartingStatus), true, true, 0, 20s, 1s},
    // Each restart gets the same first piece: the bar stands still rather than going back.
    {"StallsEveryTime", "stall", "Ошибка загрузки: ",
     times(6, kWhole), times(5, kRestartingStatus), false, true, 0, 20s, 300ms},
};
// clang-format on

// The requests and waits of a row that resumes every `resume_every` bytes of a bundle of `size`.
inline void expand_resumptions(TransferFault& fault, std::size_t size) {
  if (fault.resume_every == 0)
    return;
  fault.requests = {kWhole};
  for (std::size_t from = fault.resume_every; from < size; from += fault.resume_every) {
    fault.requests.push_back({"bytes=" + std::to_string(from) + "-", kETag});
    fault.waits.push_back(kResumingStatus);
  }
}

// The statuses shown once the bundle was asked for (progress 10), other than the receiving one.
inline std::vector<std::string> waiting_statuses(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> waits;
  bool requested = false;
  for (const RecordedEvent& event : events) {
    if (event.name != kInstallStatusEvent) {
      requested = requested || event.payload.get<int>() == 10;
      continue;
    }
    const auto text = event.payload.get<std::string>();
    if (text == kUnpackingStatus)
      break;
    if (requested && text != kDownloadingStatus)
      waits.push_back(text);
  }
  return waits;
}

inline void expect_requests(const std::vector<ExpectedRequest>& expected,
                            const std::vector<SeenBundleRequest>& seen) {
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    EXPECT_EQ(seen[i].range, expected[i].range);
    if (expected[i].if_range == kAnyHttpDate) {
      EXPECT_TRUE(install::parse_http_date(seen[i].if_range)) << seen[i].if_range;
    } else {
      EXPECT_EQ(seen[i].if_range, expected[i].if_range);
    }
    EXPECT_EQ(seen[i].cache_control, expected[i].cache_control);
    if (!expected[i].path_end.empty()) {
      EXPECT_TRUE(seen[i].path.ends_with(expected[i].path_end)) << seen[i].path;
    }
  }
}

// The run ended as the row says: installed with the launcher's bytes, or failed leaving the
// folder empty; the server saw the row's requests; the waits and the bar were as promised.
inline void expect_transfer_run(const TransferFault& fault,
                                const std::expected<void, std::string>& installed,
                                const std::vector<RecordedEvent>& events,
                                const std::vector<SeenBundleRequest>& seen,
                                const std::filesystem::path& folder, const std::string& launcher) {
  if (fault.error) {
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(*fault.error)) << installed.error();
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{});
  } else {
    ASSERT_TRUE(installed) << installed.error();
    std::ifstream file(folder / "korvalis_launcher.exe", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_TRUE(bytes == launcher) << "the launcher is not the bundle's";
  }
  expect_requests(fault.requests, seen);
  EXPECT_EQ(waiting_statuses(events), fault.waits);
  EXPECT_EQ(!expect_progress_back_only_on_restart(events), fault.bar_goes_back);
}

}  // namespace korvalis::testing
