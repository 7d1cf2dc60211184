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

// An empty result tells load_settings to keep the build's value. Without kDevOverrides the
// environment is not read at all.
std::optional<std::string> dev_override(const char* name) {
  if constexpr (!build::kDevOverrides) {
    return std::nullopt;
  } else {
    auto value = platform::environment_variable(name);
    // A variable that is set but empty counts as unset, so it cannot blank a setting.
    if (value && value->empty())
      return std::nullopt;
    return value;
  }
}

// Keys are separated by ";", white space or ","; none of these occurs in base64.
std::vector<std::string> public_keys_from_text(std::string_view text) {
  constexpr std::string_view kSeparators = "; \t\r\n,";
  // Keys after the second are dropped without an error: "A; B,C" gives A and B.
  constexpr std::size_t kMaxKeys = 2;
  std::vector<std::string> keys;
  std::size_t start = text.find_first_not_of(kSeparators);
  while (start != std::string_view::npos && keys.size() < kMaxKeys) {
    const std::size_t end = text.find_first_of(kSeparators, start);
    // After the last key `end` is npos; substr then cuts the length at the end of the text, and
    // the next search returns npos and ends the loop.
    keys.emplace_back(text.substr(start, end - start));
    start = text.find_first_not_of(kSeparators, end);
  }
  return keys;
}

// "1", "ON", "true" or "yes" turn it on, "0", "OFF", "false" or "no" off; else the build decides.
bool flag_from_text(const std::optional<std::string>& text, bool build_value) {
  if (!text)
    return build_value;
  std::string lower;
  for (const char c : *text)
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "1" || lower == "on" || lower == "true" || lower == "yes")
    return true;
  if (lower == "0" || lower == "off" || lower == "false" || lower == "no")
    return false;
  // Other text, such as "2" or " on" with its space, counts as no answer.
  return build_value;
}

// A positive number of milliseconds, written in decimal digits alone.
std::optional<std::chrono::milliseconds> milliseconds_from_text(
    const std::optional<std::string>& text) {
  // Nine digits at most, so 999999999 still fits a 32-bit long and stol cannot throw. The digit
  // test also refuses "-5" and "10ms", which stol alone would accept.
  if (!text || text->empty() || text->size() > 9 ||
      text->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long value = std::stol(*text);
  // Signs are already refused, so this catches "0" and "000".
  if (value <= 0)
    return std::nullopt;
  return std::chrono::milliseconds(value);
}

}  // namespace

Settings load_settings() {
  Settings settings;
  settings.server_base_url =
      trim_trailing_slashes(dev_override("KORVALIS_SERVER_URL").value_or(build::kServerBaseUrl));
  // The variable replaces the base address only; the fixed path is added to either value.
  settings.feedback_url =
      trim_trailing_slashes(
          dev_override("KORVALIS_FEEDBACK_URL").value_or(build::kFeedbackBaseUrl)) +
      kFeedbackPath;
  settings.extra_ca_file = dev_override("KORVALIS_CA_FILE");
  settings.bundle_public_keys = public_keys_from_text(
      dev_override("KORVALIS_BUNDLE_PUBLIC_KEYS").value_or(build::kBundlePublicKeys));
  settings.require_signature =
      flag_from_text(dev_override("KORVALIS_REQUIRE_SIGNATURE"), build::kRequireSignature);
  settings.http_stall_limit = milliseconds_from_text(dev_override("KORVALIS_HTTP_STALL_LIMIT_MS"));
  settings.http_retry_delay = milliseconds_from_text(dev_override("KORVALIS_HTTP_RETRY_DELAY_MS"));
  settings.held_file_wait = milliseconds_from_text(dev_override("KORVALIS_HELD_FILE_WAIT_MS"));
  settings.bootstrapper_url =
      dev_override("KORVALIS_WEBVIEW2_BOOTSTRAPPER_URL").value_or(build::kWebView2BootstrapperUrl);
  // No variable replaces the signer, even where the bootstrapper's address is overridden.
  settings.bootstrapper_signer = build::kWebView2BootstrapperSigner;
  return settings;
}

}  // namespace korvalis
