// Each fault is one way a real server or network fails a download: the body ends early, its
// length lies, it stops coming, or a redirect leaves https.
#include "tools/dev_server/fault_routes.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

namespace korvalis::dev {
namespace {

// Registers regex routes whose handlers pick a fault from the captured path segment and install a
// content provider or a redirect on the response. httplib calls the providers after the handler
// has returned, so `bundle` and `stopping`, captured by reference, must outlive the server. Each
// provider writes only at offset 0; a later call returns false, which makes httplib abandon the
// response.
constexpr std::size_t kFirstPieceSize = 8 * 1024;
constexpr const char* kBundlePath = "/launcher/launcher-bundle.zip";

// Writes `sent` bytes of the bundle (more than `announced` if asked), then ends the connection.
void send_with_length(const std::string& bundle, std::size_t announced, std::size_t sent,
                      httplib::Response& response) {
  response.set_content_provider(
      announced, "application/zip",
      [&bundle, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // With a 1000-byte bundle, "short" announces 1000 and writes 500, so httplib asks again at
        // offset 500 and gets false.
        return offset == 0 && sink.write(bundle.data(), std::min(sent, bundle.size()));
      });
}

void send_cut_chunked(const std::string& bundle, httplib::Response& response) {
  response.set_chunked_content_provider(
      "application/zip", [&bundle](std::size_t offset, httplib::DataSink& sink) {
        // Returning false instead of calling `sink.done()` keeps the terminating chunk from being
        // sent, so the client can tell the body is incomplete.
        return offset == 0 && sink.write(bundle.data(), bundle.size() / 2);
      });
}

void redirect_to_plain_http(const httplib::Request& request, httplib::Response& response) {
  const std::string host = request.get_header_value("Host");
  // The Host value keeps its port, and the /faults/KIND prefix is dropped, so the target is the
  // ordinary bundle path.
  response.set_redirect("http://" + host + kBundlePath, 302);
}

}  // namespace

void send_stalled_bundle(const std::atomic<bool>& stopping, const std::string& bundle,
                         httplib::Response& response) {
  response.set_content_provider(
      bundle.size(), "application/zip",
      [&stopping, &bundle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // A 20000-byte bundle stalls after 8192 bytes; one of 8 KiB or less goes out whole and
        // never reaches the wait.
        if (offset == 0)
          return sink.write(bundle.data(), std::min(kFirstPieceSize, length));
        // Polling lets the handler thread leave within about 50 ms of `stopping` being set; until
        // then it stays occupied.
        while (!stopping)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      });
}

void add_fault_routes(httplib::Server& server, const std::atomic<bool>& stopping,
                      const std::string& bundle, const std::string& version) {
  // The parentheses make the kind capture group 1, which the bundle handler reads. A kind added
  // here needs its own branch there, or it falls through to the redirect.
  const std::string kinds = "(cut|short|long|stall|to-http)";
  server.Get("/faults/" + kinds + "/api/launcher-version", [version](const httplib::Request&,
                                                                     httplib::Response& response) {
    response.set_content(nlohmann::json{{"version", version}}.dump(), "application/json");
  });
  server.Get("/faults/" + kinds + kBundlePath,
             [&stopping, &bundle](const httplib::Request& request, httplib::Response& response) {
               const std::string kind = request.matches[1];
               const std::size_t half = bundle.size() / 2;
               if (kind == "cut")
                 send_cut_chunked(bundle, response);
               else if (kind == "short")
                 send_with_length(bundle, bundle.size(), half, response);
               else if (kind == "long")
                 send_with_length(bundle, half, bundle.size(), response);
               else if (kind == "stall")
                 send_stalled_bundle(stopping, bundle, response);
               else
                 redirect_to_plain_http(request, response);
             });
}

}  // namespace korvalis::dev
