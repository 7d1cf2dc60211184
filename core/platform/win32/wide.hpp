// UTF-8 inside, UTF-16 at the Win32 boundary: conversions between std::string and std::wstring.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/unicode.hpp"

namespace korvalis::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

inline std::wstring to_wide(std::string_view text) {
  const std::u16string utf16 = utf8_to_utf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

// Unpaired surrogates become U+FFFD.
inline std::string from_wide(std::wstring_view text) {
  return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

}  // namespace korvalis::platform::win32
