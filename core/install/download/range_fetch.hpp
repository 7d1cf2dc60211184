// One byte range of the remote bundle, fetched under the download's resume and retry rules: a
// cut range goes on from its last byte, a busy server is waited for, and any answer that is not
// exactly the range asked for ends the fetch with what it means.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.hpp"
#include "core/install/download/http_client.hpp"
#include "core/install/download/retry_rules.hpp"

namespace korvalis::install {

struct RemoteBundle {
  std::string address;
  std::uint64_t size = 0;
  std::optional<std::string> validator;  // the If-Range of every range, once the first gave one
};

enum class RangeEnd {
  Done,
  FullDownload,  // the server does not serve ranges as asked (200, 416, 501, another range)
  Changed,       // the If-Range was answered with a whole other bundle
  Stopped,       // the bytes' receiver stopped
  Failed,        // the retries ran out
};

struct RangeResult {
  RangeEnd end = RangeEnd::Done;
  std::string text;            // Failed: the error text for the page
  ResponseFields fields = {};  // of the last response whose body was taken
};

struct RangeSettings {
  RetryLimits retry;
  bool bypass_caches = false;
  std::string_view receiving_text;  // shown again once a body comes after a wait
};

// Receives the bytes at their offsets in the bundle, in order; false stops the fetch.
using RangeBytes = std::function<bool(std::uint64_t offset, std::span<const char> bytes)>;

// Fetches the bytes `first` to `last` (inclusive).
RangeResult fetch_range(HttpClient& client, EventSink& events, const RemoteBundle& bundle,
                        std::uint64_t first, std::uint64_t last, const RangeSettings& settings,
                        const RangeBytes& receive);

struct ByteWindow {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  bool operator==(const ByteWindow&) const = default;
};

struct ByteExtent {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // one past the last byte
};

// The requests for `extents` (in increasing order): neighbours at most `max_gap` apart share
// one request, and no request asks for more than `max_request` bytes.
std::vector<ByteWindow> fetch_windows(std::span<const ByteExtent> extents, std::uint64_t max_gap,
                                      std::uint64_t max_request);

}  // namespace korvalis::install
