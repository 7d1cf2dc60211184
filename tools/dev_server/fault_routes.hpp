// Routes of the development server that misbehave as a script says, for the fault tests of the
// installer on either system: a server address that ends in /faults/SCRIPT is a maker's server
// that answers the version as usual and sends the bundle with the faults SCRIPT names.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvalis::dev {

// Sends the bundle's first piece with the whole length announced, then holds the connection
// until the client leaves, `most` has passed or `stopping` (the server's stop waits for every
// handler).
void send_stalled_bundle(const std::atomic<bool>& stopping, const std::string& bundle,
                         const httplib::Request& request, httplib::Response& response,
                         std::chrono::milliseconds most = std::chrono::hours(24));

// What a fault script asks for. A script is one of the single faults
//   cut      chunked, half of it, then the connection ends without the last chunk;
//   short    its whole length announced, half of it sent, then the connection ends;
//   long     half its length announced, all of it sent;
//   stall    as send_stalled_bundle, on every request, for at most a few seconds;
//   to-http  a redirect to the same bundle over plain http;
// or words joined by "+", each a fault of a server that otherwise answers Range requests
// with If-Range as servers do, under a strong ETag:
//   drop-at-N       the first body that reaches byte N of the bundle ends just before it;
//   drop-every-M    every body ends after M bytes;
//   stall-at-N      the first body that reaches byte N stops there, the connection kept open
//                   for a few seconds;
//   trickle-MS      the body comes in 8 KiB pieces MS milliseconds apart;
//   busy-once       the first request is answered 503 with Retry-After: 1;
//   ignore-range    Range is ignored: 200 with the whole bundle;
//   wrong-offset    a Range request is answered 206 from half the offset asked for;
//   range-refused   a Range request is answered 416;
//   etag-changes    every answer carries another strong ETag;
//   weak-etag       the ETag is weak;
//   last-modified   no ETag, but a Last-Modified a day before the Date;
//   no-validators   neither ETag nor Last-Modified;
//   redirect-moves  the bundle address redirects to one mirror, later to another, each with
//                   an ETag of its own;
//   corrupt         every body has one byte of the bundle changed, as a meddling proxy would;
//   corrupt-once    only the first body that holds that byte has;
//   checked         the version answer also announces the bundle's size and SHA-256;
//   signed          the version answer also carries the bundle's signature (see sign_with);
//   overlong        every body comes chunked, without a length, and goes on past the bundle;
//   ignore-if-range Range is answered whatever If-Range says, as busybox httpd does;
//   manifest        the version answer also announces the bundle's size and the SHA-256 of
//                   its manifest entry (and the manifest's signature, when one is set), so
//                   that the installer fetches only what changed, by single ranges;
//   range-501       a Range request is answered 501;
//   swap-at-N       from the bundle request numbered N on (the first is 0), the server holds
//                   the next bundle (set_next_bundle; else the same bytes) under another
//                   ETag, and the version answer names it;
//   rate-K          every body comes at K KiB per second.
// A request for one range "bytes=S-E" is answered with those bytes, a suffix or several
// ranges with the whole bundle (200).
struct FaultScript {
  std::string single;  // one of the single faults, or empty
  std::optional<std::size_t> drop_at;
  std::optional<std::size_t> drop_every;
  std::optional<std::size_t> stall_at;
  std::optional<int> trickle_ms;
  bool busy_once = false;
  bool ignore_range = false;
  bool wrong_offset = false;
  bool range_refused = false;
  bool etag_changes = false;
  bool weak_etag = false;
  bool last_modified = false;
  bool no_validators = false;
  bool redirect_moves = false;
  bool corrupt = false;
  bool corrupt_once = false;
  bool checked = false;
  bool signed_ = false;
  bool overlong = false;
  bool ignore_if_range = false;
  bool manifest = false;
  bool range_501 = false;
  std::optional<std::size_t> swap_at;
  std::optional<std::size_t> rate_kib;
};

// The script a path segment names; nothing for an unknown word or number.
std::optional<FaultScript> parse_fault_script(const std::string& text);

// A bundle request as the server saw it; absent headers are empty.
struct SeenRequest {
  std::string path;
  std::string range;
  std::string if_range;
  std::string cache_control;
  std::string accept_encoding;
};

// Under /faults/SCRIPT: GET api/launcher-version answers {"version": `version`} (and more
// when checked), GET launcher/launcher-bundle.zip sends `bundle` as SCRIPT says, and GET seen
// lists the bundle requests made under SCRIPT so far as JSON objects with the fields of
// SeenRequest. Each script keeps its own count of requests for the faults that happen once.
class FaultRoutes {
 public:
  FaultRoutes(const std::atomic<bool>& stopping, std::string bundle, std::string version);
  FaultRoutes(const FaultRoutes&) = delete;
  FaultRoutes& operator=(const FaultRoutes&) = delete;

  // The routes refer to this object, which must outlive the server.
  void add_to(httplib::Server& server);
  // The text of the bundle's .minisig, which scripts with "signed" announce.
  void sign_with(std::string signature);
  // What swap-at-N serves from then on, and the version it answers; set before the server runs.
  void set_next_bundle(std::string bundle, std::string version);
  // The text of a .minisig over the manifest entry's data, announced under manifest.
  void set_manifest_signature(std::string signature);
  // Another SHA-256 announced for the manifest than its own, as a tampered bundle shows.
  void set_manifest_sha256(std::string hex);
  std::vector<SeenRequest> seen(const std::string& script) const;

 private:
  struct Run {
    int requests = 0;
    int redirects = 0;
    // A file's modification time stays put between requests, whatever second they fall in.
    std::chrono::system_clock::time_point first_request = std::chrono::system_clock::now();
    bool dropped = false;
    bool stalled = false;
    bool corrupted = false;
    std::vector<SeenRequest> seen;
  };

  // One bundle the routes serve: its bytes, version and manifest's SHA-256 (if it has one).
  struct Served {
    std::string bytes;
    std::string corrupted;  // with its middle byte changed
    std::string version;
    std::string manifest_sha256;
    std::string manifest_signature;
  };
  static Served served(std::string bytes, std::string version);
  // The bundle a request of `run` gets: the next one once a swap-at-N has come.
  const Served& current(const FaultScript& script, const Run& run) const;

  void answer_version(const std::string& text, httplib::Response& response);
  void answer_bundle(const std::string& text, std::optional<int> mirror,
                     const httplib::Request& request, httplib::Response& response);
  void answer_single(const std::string& kind, const httplib::Request& request,
                     httplib::Response& response) const;

  const std::atomic<bool>& stopping_;
  Served bundle_;
  Served next_;
  std::string signature_;  // the bundle's .minisig, announced under signed
  mutable std::mutex mutex_;
  std::map<std::string, Run> runs_;
};

}  // namespace korvalis::dev
