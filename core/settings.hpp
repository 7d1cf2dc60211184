// Where the product's servers are: build settings, with development overrides in dev builds only.
#pragma once

#include <optional>
#include <string>

namespace korvalis {

struct Settings {
  std::string server_base_url;               // https; the version and bundle paths are fixed
  std::string feedback_url;                  // full address of the feedback request
  std::optional<std::string> extra_ca_file;  // dev builds: an extra trusted CA (loopback HTTPS)
};

inline constexpr const char* kFeedbackPath = "/api/launcher/auth/feedback";

// The build's settings; a dev build lets KORVALIS_SERVER_URL, KORVALIS_FEEDBACK_URL and
// KORVALIS_CA_FILE from the environment replace them.
Settings load_settings();

}  // namespace korvalis
