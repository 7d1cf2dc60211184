// Exponential waits with jitter, a cap on fruitless retries and on attempts, and Retry-After.
#include "core/install/download/retry_rules.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/install/download/http_date.hpp"

namespace korvalis::install {

// Progress clears only the streak of fruitless retries, so the wait starts again from
// `first_wait`; `attempts_` keeps growing and ends even a download that gains bytes each time.
std::optional<std::chrono::milliseconds> RetryBudget::next_wait(bool added_bytes, double jitter) {
  if (added_bytes)
    retries_since_progress_ = 0;
  // `attempts_` starts at 1 for the first request, so a limit of 20 allows 19 retries.
  if (retries_since_progress_ >= limits_.fruitless_retries || attempts_ >= limits_.attempts)
    return std::nullopt;
  ++retries_since_progress_;
  ++attempts_;
  // The streak is already incremented, hence the minus one: the default limits give 1000, 2000,
  // 4000, 8000 and 16000 ms.
  const double nominal =
      static_cast<double>(limits_.first_wait.count()) * (1 << (retries_since_progress_ - 1));
  const double spread = 0.8 + 0.4 * std::clamp(jitter, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(nominal * spread));
}

std::optional<std::chrono::milliseconds> retry_after_wait(const ResponseFields& fields,
                                                          std::chrono::sys_seconds now) {
  if (!fields.retry_after)
    return std::nullopt;
  const std::string_view value = *fields.retry_after;
  std::chrono::seconds wait{};
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error == std::errc() && end == value.data() + value.size()) {
    // Capped while still unsigned, so a huge count cannot overflow the conversion; 120 becomes 60.
    wait = std::chrono::seconds(std::min<std::uint64_t>(seconds, kRetryAfterCap.count()));
  } else if (const auto until = parse_http_date(value)) {
    // Measuring against the server's own clock keeps a wrong local one from distorting the wait.
    const auto sent = fields.date ? parse_http_date(*fields.date) : std::nullopt;
    // A date already past gives a wait of zero, not an empty result.
    wait = std::clamp(*until - sent.value_or(now), std::chrono::seconds(0),
                      std::chrono::seconds(kRetryAfterCap));
  } else {
    return std::nullopt;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(wait);
}

}  // namespace korvalis::install
