// Text conversions at the system boundary: everything inside the program is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace korvalis::platform {

// Returns `bytes` as valid UTF-8: every ill-formed sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Converts valid UTF-8 to UTF-16 (the input is sanitized first).
std::u16string utf8_to_utf16(std::string_view text);

// Decodes UTF-8 into code points (the input is sanitized first).
std::u32string utf8_to_utf32(std::string_view text);

// Appends the UTF-8 encoding of the code point `cp`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace korvalis::platform
