// Every request of an installation in the support log, without touching the download: a client
// that wraps the real one and writes what it asked and what came back.
#pragma once

#include <memory>

#include "core/install/download/http_client.hpp"
#include "core/platform/support_log.hpp"

namespace korvalis::install {

// `client` itself when there is no log or it is off; otherwise a client that logs, for each
// request, the address without its query, the range and cache headers sent, the status with the
// length and range the server answered, and the body's bytes with how it ended.
std::unique_ptr<HttpClient> with_request_log(std::unique_ptr<HttpClient> client,
                                             platform::SupportLog* log);

}  // namespace korvalis::install
