// The Windows naming rules for one path component, as pure text tests.
#include "core/install/unpack/windows_name.hpp"

#include <algorithm>
#include <array>

#include "core/platform/unicode.hpp"

namespace korvalis::install {
namespace {

constexpr std::string_view kRefusedCharacters = "<>:\"|?*";

bool has_refused_character(std::string_view name) {
  return std::ranges::any_of(name, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           kRefusedCharacters.find(c) != std::string_view::npos;
  });
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) {
  return std::ranges::equal(text, upper, [](char a, char b) { return ascii_upper(a) == b; });
}

// COM and LPT take a digit from 1 to 9, or the superscript one, two or three, which Windows
// also counts as digits.
bool is_port_number(std::string_view text) {
  constexpr std::array<std::string_view, 3> kSuperscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  return (text.size() == 1 && text[0] >= '1' && text[0] <= '9') ||
         std::ranges::find(kSuperscripts, text) != kSuperscripts.end();
}

// Windows takes the part before the first dot, trailing spaces dropped, for the device.
bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals_ignoring_ascii_case(base, device))
      return true;
  }
  return base.size() > 3 &&
         (equals_ignoring_ascii_case(base.substr(0, 3), "COM") ||
          equals_ignoring_ascii_case(base.substr(0, 3), "LPT")) &&
         is_port_number(base.substr(3));
}

}  // namespace

bool is_plain_windows_name(std::string_view component) {
  if (component.empty() || component.back() == '.' || component.back() == ' ')
    return false;
  if (has_refused_character(component) || is_device_name(component))
    return false;
  // Names reach Windows as UTF-16: bytes without a UTF-16 form would all become U+FFFD.
  return platform::sanitize_utf8(component) == component;
}

}  // namespace korvalis::install
