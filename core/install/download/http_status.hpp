// Standard reason phrases of HTTP status codes, for the text of a refused download.
#pragma once

#include <string>

namespace korvalis::install {

// "404 Not Found"; a status without a standard phrase gives "599 <unknown status code>".
std::string status_with_reason(int status);

}  // namespace korvalis::install
