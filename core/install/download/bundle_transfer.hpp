// The bundle's transfer into memory across breaks: resumed, restarted or retried as the
// answers allow, with the receiving status, the waiting statuses and the progress.
#pragma once

#include <expected>
#include <string>

#include "core/events.hpp"
#include "core/install/download/bundle_check.hpp"
#include "core/install/download/growing_buffer.hpp"
#include "core/install/download/http_client.hpp"
#include "core/install/download/retry_rules.hpp"

namespace korvalis::install {

struct TransferSettings {
  RetryLimits retry;
  bool bypass_caches = false;  // every request asks past caches: a fresh copy after damage
};

struct TransferFailure {
  bool damaged = false;  // longer than the size the check allows: damaged, not broken
  std::string text;      // the error text for the page
};

// Feeds `check` every byte kept and restarts it whenever the held bytes are dropped; the
// returned bytes are whole as far as the server's answers tell, not yet checked. A body
// announced or running past the check's size limit is damaged.
std::expected<GrowingBuffer, TransferFailure> transfer_bundle(HttpClient& client,
                                                              const std::string& address,
                                                              EventSink& events, BundleCheck& check,
                                                              const TransferSettings& settings);

}  // namespace korvalis::install
