// UTF-8 and UTF-16 conversions on arbitrary bytes, against GLib's converters as the reference.
#include <glib.h>

#include <cstring>
#include <string>

#include "core/platform/text_case.hpp"
#include "core/platform/unicode.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using korvalis::fuzz::check;
namespace platform = korvalis::platform;

// GLib refuses NUL bytes, which are valid UTF-8; any other ASCII byte stands in for them.
bool glib_says_valid_utf8(std::string_view bytes) {
  std::string copy(bytes);
  for (char& c : copy)
    c = c == '\0' ? 'a' : c;
  return g_utf8_validate(copy.data(), static_cast<gssize>(copy.size()), nullptr) == TRUE;
}

bool is_valid_utf8(std::string_view bytes) {
  return platform::sanitize_utf8(bytes) == bytes;
}

void check_utf8(std::string_view bytes) {
  const std::string sanitized = platform::sanitize_utf8(bytes);
  check(is_valid_utf8(sanitized), "sanitized text is valid UTF-8");
  check((sanitized == bytes) == glib_says_valid_utf8(bytes), "valid UTF-8 is kept as it is");
  check(platform::utf16_to_utf8(platform::utf8_to_utf16(bytes)) == sanitized,
        "UTF-8 round-trips through UTF-16");
  std::string reencoded;
  for (const char32_t cp : platform::utf8_to_utf32(bytes)) {
    check(cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF), "decoding gives scalar values");
    platform::append_utf8(reencoded, cp);
  }
  check(reencoded == sanitized, "UTF-8 round-trips through code points");
  check(is_valid_utf8(platform::to_upper_full(bytes)), "upper case is valid UTF-8");
  check(is_valid_utf8(platform::to_lower_full(bytes)), "lower case is valid UTF-8");
}

void check_utf16(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  check(is_valid_utf8(platform::utf16_to_utf8(units)), "UTF-16 gives valid UTF-8");
  // GLib stops at a NUL unit; any other ASCII unit stands in for it.
  for (char16_t& unit : units)
    unit = unit == u'\0' ? u'a' : unit;
  const std::string utf8 = platform::utf16_to_utf8(units);
  glong written = 0;
  gchar* reference = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()),
                                     static_cast<glong>(units.size()), nullptr, &written, nullptr);
  if (reference != nullptr) {
    // Well-formed UTF-16: the same text as GLib's, and back again unchanged.
    check(utf8 == std::string_view(reference, static_cast<std::size_t>(written)),
          "UTF-16 to UTF-8 agrees with GLib");
    check(platform::utf8_to_utf16(utf8) == units, "valid UTF-16 round-trips");
    g_free(reference);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = korvalis::fuzz::as_text(data, size);
  check_utf8(bytes);
  check_utf16(bytes);
  return 0;
}
