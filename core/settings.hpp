// Where the product's servers are: build settings, with development overrides in dev builds only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvalis {

struct Settings {
  std::string server_base_url;                  // https; the version and bundle paths are fixed
  std::string feedback_url;                     // full address of the feedback request
  std::optional<std::string> extra_ca_file;     // dev builds: an extra trusted CA (loopback HTTPS)
  std::vector<std::string> bundle_public_keys;  // minisign public keys (base64), at most two
  bool require_signature = false;               // a bundle without the maker's signature fails
  // Dev builds only, so that tests of broken downloads run in seconds: the body's stall limit
  // and the wait before the first retry (the later ones double it).
  std::optional<std::chrono::milliseconds> http_stall_limit;
  std::optional<std::chrono::milliseconds> http_retry_delay;
  // Dev builds only, so that tests of held files run in milliseconds: the first wait for a file
  // another program holds (the later ones grow from it).
  std::optional<std::chrono::milliseconds> held_file_wait;
  // Where the web view runtime's bootstrapper comes from and who must have signed it.
  std::string bootstrapper_url;
  std::string bootstrapper_signer;
};

inline constexpr const char* kFeedbackPath = "/api/launcher/auth/feedback";

// The build's settings; a dev build lets KORVALIS_SERVER_URL, KORVALIS_FEEDBACK_URL,
// KORVALIS_CA_FILE, KORVALIS_BUNDLE_PUBLIC_KEYS and KORVALIS_REQUIRE_SIGNATURE from the
// environment replace them, and reads KORVALIS_HTTP_STALL_LIMIT_MS and
// KORVALIS_HTTP_RETRY_DELAY_MS and KORVALIS_HELD_FILE_WAIT_MS (positive whole milliseconds;
// anything else is ignored) and KORVALIS_WEBVIEW2_BOOTSTRAPPER_URL.
Settings load_settings();

}  // namespace korvalis
