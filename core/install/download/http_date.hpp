// HTTP dates (Date, Last-Modified, Retry-After) read in the three forms servers send.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace korvalis::install {

// The moment an HTTP date names: the preferred form "Sun, 06 Nov 1994 08:49:37 GMT", the
// obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and C's asctime "Sun Nov  6 08:49:37 1994";
// nothing for any other text or an impossible date.
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

}  // namespace korvalis::install
