// Full Unicode case mapping of UTF-8 text (one character may map to several, as "ß" to "SS").
#pragma once

#include <string>
#include <string_view>

namespace korvalis::platform {

// Both take any bytes: ill-formed sequences become U+FFFD first.
std::string to_lower_full(std::string_view text);
std::string to_upper_full(std::string_view text);

}  // namespace korvalis::platform
