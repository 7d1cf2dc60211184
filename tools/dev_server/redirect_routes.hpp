// Redirect routes of the development server, shared with the tests of the HTTP clients.
#pragma once

#include <httplib.h>

#include <string>

namespace korvalis::dev {

// GET /redirect/N answers N redirects in a row before `final_path` (absolute-path and relative
// references, 302 and 307 in turn); GET /redirect-to?location=X answers 302 with X as it is.
void add_redirect_routes(httplib::Server& server, const std::string& final_path);

}  // namespace korvalis::dev
