// The waits between attempts, when attempts run out, and what a server's Retry-After asks for.
#include "core/install/download/retry_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvalis::install {
namespace {

using namespace std::chrono_literals;
using Waits = std::vector<std::optional<std::chrono::milliseconds>>;

// The waits a budget gives for attempts that did (true) or did not add bytes, at middle jitter.
Waits waits_for(const std::vector<bool>& attempts, RetryLimits limits = {}) {
  RetryBudget budget(limits);
  Waits waits;
  for (const bool added : attempts)
    waits.push_back(budget.next_wait(added, 0.5));
  return waits;
}

TEST(RetryBudget, FiveFruitlessRetriesWithDoublingWaitsThenNone) {
  EXPECT_EQ(waits_for({false, false, false, false, false, false}),
            (Waits{1000ms, 2000ms, 4000ms, 8000ms, 16000ms, std::nullopt}));
  // A break after progress starts the count again, at the first wait.
  EXPECT_EQ(waits_for({true, false, false, true, false, false, false, false, false}),
            (Waits{1000ms, 2000ms, 4000ms, 1000ms, 2000ms, 4000ms, 8000ms, 16000ms, std::nullopt}));
  // The first wait comes from the settings; the others double it.
  EXPECT_EQ(waits_for({false, false, false}, {.first_wait = 10ms}), (Waits{10ms, 20ms, 40ms}));
}

TEST(RetryBudget, AttemptsInAllAreCappedEvenWhileEachAddsBytes) {
  const Waits waits = waits_for(std::vector<bool>(25, true), {.first_wait = 1ms});
  // 20 attempts in all: the first and 19 retries.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), std::optional(1ms)), 19);
  EXPECT_EQ(waits[19], std::nullopt);
  EXPECT_EQ(waits[24], std::nullopt);
}

TEST(RetryBudget, JitterSpreadsEachWaitFromEightyToOneHundredTwentyPercent) {
  for (const auto& [jitter, wait] : {std::pair{0.0, 800ms}, {0.5, 1000ms}, {0.999, 1199ms}}) {
    RetryBudget budget({});
    EXPECT_EQ(budget.next_wait(true, jitter), wait) << jitter;
  }
}

TEST(RetryAfter, SecondsOrADateAgainstTheResponsesDateCappedAtAMinute) {
  using std::chrono::sys_days;
  const auto now = std::chrono::sys_seconds{sys_days{std::chrono::year{2026} / 12 / 18}} + 12h;
  const std::string date = "Fri, 18 Dec 2026 11:00:00 GMT";
  const struct {
    const char* label;
    ResponseFields fields;
    std::optional<std::chrono::milliseconds> wait;
  } cases[] = {
      {"seconds", {.retry_after = "5"}, 5000ms},
      {"none", {.retry_after = "0"}, 0ms},
      {"past the cap", {.retry_after = "3600"}, 60000ms},
      {"huge", {.retry_after = "99999999999999999999"}, std::nullopt},
      {"date against the response's date",
       {.date = date, .retry_after = "Fri, 18 Dec 2026 11:00:30 GMT"},
       30000ms},
      {"date against now without a date",
       {.retry_after = "Fri, 18 Dec 2026 12:00:10 GMT"},
       10000ms},
      {"date in the past", {.date = date, .retry_after = "Fri, 18 Dec 2026 10:00:00 GMT"}, 0ms},
      {"date past the cap",
       {.date = date, .retry_after = "Fri, 18 Dec 2026 13:00:00 GMT"},
       60000ms},
      {"negative", {.retry_after = "-5"}, std::nullopt},
      {"fraction", {.retry_after = "1.5"}, std::nullopt},
      {"text", {.retry_after = "soon"}, std::nullopt},
      {"absent", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retry_after_wait(c.fields, now), c.wait) << c.label;
}

}  // namespace
}  // namespace korvalis::install
