// Routes of the development server that misbehave in one way each, for the fault tests of the
// installer on either system: a server address that ends in /faults/KIND is a maker's server
// that answers the version as usual and sends the bundle with that fault.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

namespace korvalis::dev {

// Sends the bundle's first piece with the whole length announced, then holds the connection
// until `stopping` (the server's stop waits for every handler).
void send_stalled_bundle(const std::atomic<bool>& stopping, const std::string& bundle,
                         httplib::Response& response);

// Under /faults/KIND, GET api/launcher-version answers {"version": `version`}, and GET
// launcher/launcher-bundle.zip sends `bundle` with the fault KIND:
//   cut      chunked, half of it, then the connection ends without the last chunk;
//   short    its whole length announced, half of it sent, then the connection ends;
//   long     half its length announced, all of it sent;
//   stall    as send_stalled_bundle;
//   to-http  a redirect to the same bundle over plain http.
void add_fault_routes(httplib::Server& server, const std::atomic<bool>& stopping,
                      const std::string& bundle, const std::string& version);

}  // namespace korvalis::dev
