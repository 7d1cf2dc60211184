// Installing only what changed: the bundle's tail read with one range, its manifest checked
// against the version answer, every installed file that already matches kept, and the other
// entries fetched by range and installed as they arrive.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/events.hpp"
#include "core/install/download/bundle_announcement.hpp"
#include "core/install/download/bundle_check.hpp"
#include "core/install/download/http_client.hpp"
#include "core/install/download/retry_rules.hpp"
#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"

namespace korvalis::install {

struct RangedSettings {
  RetryLimits retry;
  std::uint64_t tail_length = 256 << 10;  // the first request: end records, directory, manifest
  std::uint64_t max_gap = 64 << 10;       // neighbours closer than this share a request
  std::uint64_t max_request = 16 << 20;   // a whole first install takes a bounded number
  platform::HeldFileWaits waits{};        // for target files another program holds
};

enum class RangedEnd {
  Installed,     // every entry is in place
  FullDownload,  // the server, the bundle or the manifest does not allow it: nothing was lost
  Replaced,      // the bundle changed on the server half way: plan again from a new answer
};

struct RangedOutcome {
  RangedEnd end = RangedEnd::FullDownload;
  bool launcher_found = false;
};

// Whether the answer lets an installation take this way at all.
bool takes_ranges(const BundleAnnouncement& announcement);

// The error text for the page when the installation fails: a manifest signature that is not
// the maker's, a damaged manifest or entry fetched twice, a file that cannot be written, or
// ranges that never came.
std::expected<RangedOutcome, std::string> install_changed_entries(
    HttpClient& client, EventSink& events, const std::string& address,
    const BundleAnnouncement& announcement, const BundleTrust& trust,
    const platform::Path& install_folder, const RangedSettings& settings);

}  // namespace korvalis::install
