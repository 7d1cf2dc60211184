// When a broken download tries again, and when it gives up.
#pragma once

#include <chrono>
#include <optional>

#include "core/install/download/http_client.hpp"

namespace korvalis::install {

struct RetryLimits {
  int fruitless_retries = 5;  // retries in a row since bytes last came
  int attempts = 20;          // requests in all, the first one included
  // Before the first retry since bytes last came; each further retry waits twice as long.
  std::chrono::milliseconds first_wait{1000};
};

// The longest wait a server's Retry-After gets.
inline constexpr std::chrono::seconds kRetryAfterCap{60};

// Counts the attempts of one download. After each attempt that did not end the download, it
// says how long to wait before the next one, or that none is left.
class RetryBudget {
 public:
  explicit RetryBudget(const RetryLimits& limits) : limits_(limits) {}

  // `added_bytes`: whether the attempt kept any byte; `jitter` in [0, 1) spreads the wait over
  // 80 to 120 % of its nominal length, so that clients cut off together do not return together.
  std::optional<std::chrono::milliseconds> next_wait(bool added_bytes, double jitter);

 private:
  RetryLimits limits_;
  int attempts_ = 1;
  int retries_since_progress_ = 0;
};

// The wait a response asks for with Retry-After (seconds, or a date measured against the
// response's Date, else against `now`), at most kRetryAfterCap; nothing without a usable one.
std::optional<std::chrono::milliseconds> retry_after_wait(const ResponseFields& fields,
                                                          std::chrono::sys_seconds now);

}  // namespace korvalis::install
