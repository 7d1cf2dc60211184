// How a download goes on after a break: which validator may guard a resumption, and what each
// answer to a request means for the bytes already held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/download/http_client.hpp"

namespace korvalis::install {

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;              // inclusive
  std::optional<std::uint64_t> total;  // none for "*"
  bool operator==(const ContentRange&) const = default;
};

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" with FIRST <= LAST < TOTAL; nothing else.
std::optional<ContentRange> parse_content_range(std::string_view value);

// The If-Range value that makes a resumption safe, taken from the response whose bytes are held:
// a strong ETag; else Last-Modified when the response's Date is at least 60 s later (a file
// changed within the same second would keep its date); never a weak ETag.
std::optional<std::string> resume_validator(const ResponseFields& fields);

// The headers of the next request: from `offset` on (0: the whole body), guarded by
// `validator` when there is one, and past every cache when `bypass_caches`.
std::vector<HeaderField> request_headers(std::uint64_t offset,
                                         const std::optional<std::string>& validator,
                                         bool bypass_caches);

// The headers of a request for the bytes `first` to `last` (inclusive) of the bundle: one
// explicit range, guarded by `validator` when there is one, asking for the bytes as they are
// stored (ranges count stored bytes), past every cache when `bypass_caches`.
std::vector<HeaderField> range_request_headers(std::uint64_t first, std::uint64_t last,
                                               const std::optional<std::string>& validator,
                                               bool bypass_caches);

enum class Verdict {
  Append,     // the body goes on from the bytes held
  Replace,    // the body is the whole bundle: what was held goes
  StartOver,  // the answer does not fit what is held: drop it, ask for the whole again
  Retry,      // the server is busy or timed out: wait and ask again
  Refuse,     // the installation fails with the server's status
};

struct ResponseVerdict {
  Verdict verdict = Verdict::Refuse;
  std::optional<std::uint64_t> total;  // the whole bundle's length, where the answer says it
  bool operator==(const ResponseVerdict&) const = default;
};

// What an answer means when the request asked from `offset` on (0: the whole) under the If-Range
// `validator` (if any) and the bundle's length is known to be `total` (if at all). Only Append
// and Replace read the body, so no error page is ever taken for bundle bytes. A part under
// another or a weak validator is of another file: some servers ignore If-Range.
ResponseVerdict judge_response(const ResponseHead& head, std::uint64_t offset,
                               std::optional<std::uint64_t> total,
                               const std::optional<std::string>& validator = std::nullopt);

}  // namespace korvalis::install
