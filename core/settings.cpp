// Settings from the build configuration and, in dev builds, the environment.
#include "core/settings.hpp"

#include "core/platform/environment.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis {
namespace {

std::string trim_trailing_slashes(std::string url) {
  while (url.ends_with('/'))
    url.pop_back();
  return url;
}

// An empty variable counts as unset, so the caller's value_or falls back to the build's address
// instead of using an empty one. Without dev overrides the environment is not read at all.
std::optional<std::string> dev_override(const char* name) {
  if constexpr (!build::kDevOverrides) {
    return std::nullopt;
  } else {
    auto value = platform::environment_variable(name);
    if (value && value->empty())
      return std::nullopt;
    return value;
  }
}

}  // namespace

Settings load_settings() {
  Settings settings;
  settings.server_base_url =
      trim_trailing_slashes(dev_override("KORVALIS_SERVER_URL").value_or(build::kServerBaseUrl));
  settings.feedback_url =
      trim_trailing_slashes(
          dev_override("KORVALIS_FEEDBACK_URL").value_or(build::kFeedbackBaseUrl)) +
      kFeedbackPath;
  settings.extra_ca_file = dev_override("KORVALIS_CA_FILE");
  return settings;
}

}  // namespace korvalis
