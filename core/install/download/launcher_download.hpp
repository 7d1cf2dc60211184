// The version query and the bundle download over the installation's HTTP client.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/events.hpp"
#include "core/install/download/bundle_check.hpp"
#include "core/install/download/growing_buffer.hpp"
#include "core/install/download/http_client.hpp"
#include "core/install/download/retry_rules.hpp"

namespace korvalis::install {

// Asks the server for the current launcher version and what it says about the bundle; an answer
// that fails or is plainly no JSON object announces nothing, one that breaks is damaged.
BundleAnnouncement fetch_launcher_version(HttpClient& client, const std::string& version_address);

// Downloads the bundle into memory, going on after breaks, emitting the receiving and waiting
// statuses and the download progress, and returns it once it has passed `check` and the ZIP
// test; otherwise the error text for the page. A bundle that arrives damaged, or that its
// signature does not cover, is fetched once more past caches.
std::expected<GrowingBuffer, std::string> download_bundle(HttpClient& client,
                                                          const std::string& address,
                                                          EventSink& events, BundleCheck& check,
                                                          const RetryLimits& retry = {});

// The same without anything announced to check.
std::expected<GrowingBuffer, std::string> download_bundle(HttpClient& client,
                                                          const std::string& address,
                                                          EventSink& events,
                                                          const RetryLimits& retry = {});

}  // namespace korvalis::install
