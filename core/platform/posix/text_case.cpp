// Case mapping through GLib, which applies the special casings of the Unicode database.
#include <glib.h>

#include <memory>

#include "core/platform/text_case.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::platform {
namespace {

using GString = std::unique_ptr<gchar, decltype(&g_free)>;

template <gchar* (*Map)(const gchar*, gssize)>
std::string map_case(std::string_view text) {
  const std::string valid = sanitize_utf8(text);
  const GString mapped(Map(valid.data(), static_cast<gssize>(valid.size())), &g_free);
  return mapped ? std::string(mapped.get()) : std::string();
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  return map_case<g_utf8_strdown>(text);
}

std::string to_upper_full(std::string_view text) {
  return map_case<g_utf8_strup>(text);
}

}  // namespace korvalis::platform
