// Each fault is one way a real server or network fails a download: the body ends early, its
// length lies, it stops coming, a redirect leaves https, a resumption is answered wrongly, or
// the file changes between requests.
#include "tools/dev_server/fault_routes.hpp"

#include "tools/bundle_maker/manifest.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace korvalis::dev {
namespace {

using namespace std::chrono_literals;

// A bundle of at most this size goes out whole in the first piece of send_stalled_bundle, which
// leaves nothing to stall.
constexpr std::size_t kFirstPieceSize = 8 * 1024;
constexpr std::size_t kPieceSize = 8 * 1024;
constexpr const char* kBundlePath = "/launcher/launcher-bundle.zip";
// The one group here becomes matches[1] in each route built on it, so a group added before or
// inside it would shift the mirror number in matches[2]. A new script word may use only these
// characters, or its address matches no route.
constexpr const char* kScript = "/faults/([a-z0-9+-]+)";
// Far beyond the stall limits the tests set, short enough not to keep server threads.
constexpr auto kFaultStall = std::chrono::seconds(3);

// Writes `sent` bytes of the bundle (more than `announced` if asked), then ends the connection;
// said so beforehand, so that no client takes the connection for another request and reads the
// surplus as its answer.
void send_with_length(const std::string& bundle, std::size_t announced, std::size_t sent,
                      httplib::Response& response) {
  response.set_header("Connection", "close");
  response.set_content_provider(
      announced, "application/zip",
      [&bundle, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // The library calls again with a higher offset while announced bytes are missing. With
        // 1000 announced and 500 sent, the second call comes with offset 500, and false ends the
        // connection. If more was sent than announced, there is no second call.
        return offset == 0 && sink.write(bundle.data(), std::min(sent, bundle.size()));
      });
}

// The whole bundle and then some, so that only a known size tells where it should have ended.
void send_overlong_chunked(const std::string& bundle, httplib::Response& response) {
  response.set_chunked_content_provider("application/zip",
                                        [&bundle](std::size_t offset, httplib::DataSink& sink) {
                                          // The first call sends the bundle and the second the
                                          // surplus, so a bundle of 10000 bytes arrives as a body
                                          // of 14096.
                                          if (offset == 0)
                                            return sink.write(bundle.data(), bundle.size());
                                          const std::string more(4096, 'x');
                                          sink.write(more.data(), more.size());
                                          // Writes the closing chunk, so the body ends properly
                                          // and its length is the only thing wrong with it.
                                          sink.done();
                                          return true;
                                        });
}

void send_cut_chunked(const std::string& bundle, httplib::Response& response) {
  response.set_chunked_content_provider(
      "application/zip", [&bundle](std::size_t offset, httplib::DataSink& sink) {
        // The second call returns false without sink.done(), so the closing chunk is never written
        // and the client can tell the body was cut.
        return offset == 0 && sink.write(bundle.data(), bundle.size() / 2);
      });
}

void redirect_to_plain_http(const httplib::Request& request, httplib::Response& response) {
  // Taken from the request so that the redirect names the host, and any port, the client itself
  // used.
  const std::string host = request.get_header_value("Host");
  response.set_redirect("http://" + host + kBundlePath, 302);
}

// Whether the client has closed its side: a client waiting for a body sends nothing else.
bool client_gone(const httplib::Request& request) {
  // Over plain http there is no descriptor to ask, so a hold then ends only by its time limit or
  // by the server stopping.
  if (request.ssl == nullptr)
    return false;
  pollfd descriptor{SSL_get_fd(request.ssl), POLLIN | POLLRDHUP, 0};
  // The zero timeout makes this a look and not a wait. Any result but 0 counts as gone, including
  // data ready to read and a failed poll (-1), so an error ends the hold rather than prolonging
  // it.
  return poll(&descriptor, 1, 0) != 0;
}

// Holds the connection open without a byte until the client leaves or `most` has passed.
// Under Wine a closed WinHTTP request keeps its socket until the read under it ends, so a hold
// without end would only end with the client's own wait for the close, and keep a thread.
void hold_until_gone(const std::atomic<bool>& stopping, const httplib::Request& request,
                     std::chrono::milliseconds most = std::chrono::hours(24)) {
  const auto until = std::chrono::steady_clock::now() + most;
  // Short sleeps let a stop of the server or a departed client be noticed within about 20 ms,
  // however long `most` is.
  while (!stopping && !client_gone(request) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
}

std::string http_date(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm parts{};
  // The variant that fills the caller's own struct, since handlers run on several threads and
  // gmtime's shared result could be overwritten.
  gmtime_r(&seconds, &parts);
  std::array<char, 64> text{};
  const std::size_t length =
      std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return std::string(text.data(), length);
}

std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::ostringstream hex;
  hex << std::hex;
  // Each half of a byte is written by itself, which keeps leading zeros: 0x0A gives "0a". The
  // shift and the mask also turn the byte into an int, which the stream prints as a number and not
  // as a character.
  for (unsigned int i = 0; i < length; ++i)
    hex << (digest[i] >> 4) << (digest[i] & 0xF);
  return hex.str();
}

// Reads the decimal number that makes up the whole rest of `word` after `prefix`. "drop-at-12"
// with "drop-at-" gives 12; "drop-at-", "drop-at-12x", "drop-at--1" and a number too large for
// size_t give nothing. An empty prefix reads the word itself.
std::optional<std::size_t> number_after(std::string_view word, std::string_view prefix) {
  if (!word.starts_with(prefix))
    return std::nullopt;
  word.remove_prefix(prefix.size());
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty())
    return std::nullopt;
  return value;
}

// Sets the field one word stands for and returns whether the word is valid. Flags must match
// exactly, numbers follow a prefix, and a number given twice keeps its last value. On false the
// field may already be set, so the caller has to discard the script.
bool take_word(std::string_view word, FaultScript& script) {
  const std::pair<std::string_view, bool FaultScript::*> kFlags[] = {
      {"busy-once", &FaultScript::busy_once},
      {"ignore-range", &FaultScript::ignore_range},
      {"wrong-offset", &FaultScript::wrong_offset},
      {"range-refused", &FaultScript::range_refused},
      {"etag-changes", &FaultScript::etag_changes},
      {"weak-etag", &FaultScript::weak_etag},
      {"last-modified", &FaultScript::last_modified},
      {"no-validators", &FaultScript::no_validators},
      {"redirect-moves", &FaultScript::redirect_moves},
      {"checked", &FaultScript::checked},
      {"signed", &FaultScript::signed_},
      {"overlong", &FaultScript::overlong},
      {"ignore-if-range", &FaultScript::ignore_if_range},
      {"corrupt", &FaultScript::corrupt},
      {"corrupt-once", &FaultScript::corrupt_once},
      {"manifest", &FaultScript::manifest},
      {"range-501", &FaultScript::range_501},
  };
  for (const auto& [name, flag] : kFlags) {
    if (word == name) {
      script.*flag = true;
      return true;
    }
  }
  const std::pair<std::string_view, std::optional<std::size_t> FaultScript::*> kNumbers[] = {
      {"drop-at-", &FaultScript::drop_at},
      {"drop-every-", &FaultScript::drop_every},
      {"stall-at-", &FaultScript::stall_at},
      {"rate-", &FaultScript::rate_kib},
  };
  for (const auto& [prefix, field] : kNumbers) {
    if (const auto value = number_after(word, prefix)) {
      script.*field = value;
      // Zero is refused for these four: drop-every-0, for one, would end each body before its
      // first byte, and no download could ever advance.
      return *value > 0;
    }
  }
  // Kept apart from the table because 0 is meaningful here: swap-at-0 serves the next bundle from
  // the first request on.
  if (const auto value = number_after(word, "swap-at-")) {
    script.swap_at = value;
    return true;
  }
  if (const auto value = number_after(word, "trickle-")) {
    // Capped at ten seconds a piece; taking the minimum before the cast also keeps a huge number
    // within int.
    script.trickle_ms = static_cast<int>(std::min<std::size_t>(*value, 10'000));
    return true;
  }
  return false;
}

// One range asked for: "bytes=N-" or "bytes=N-E"; suffixes and lists of ranges are not
// answered with a part.
struct Asked {
  std::size_t start = 0;
  // Inclusive, as in the header; absent means up to the end of the bundle.
  std::optional<std::size_t> last;
};

// Returns nothing when the whole bundle is to be sent: no header, a list, a malformed range or one
// that runs backwards. "bytes=100-199" gives {100, 199} and "bytes=100-" gives {100, none}.
std::optional<Asked> asked_range(const httplib::Request& request) {
  const std::string header = request.get_header_value("Range");
  std::string_view range = header;
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos || range.find(',') != std::string_view::npos)
    return std::nullopt;
  // A suffix such as "bytes=-500" ends up here with no digits between "bytes=" and the dash, and
  // so is turned away.
  const auto start = number_after(range.substr(0, dash), "bytes=");
  if (!start)
    return std::nullopt;
  const std::string_view end = range.substr(dash + 1);
  if (end.empty())
    return Asked{*start, std::nullopt};
  const auto last = number_after(end, "");
  if (!last || *last < *start)
    return std::nullopt;
  return Asked{*start, *last};
}

// The library would answer Range by itself; these routes answer it as the script says.
void take_over_ranges(const httplib::Request& request) {
  const_cast<httplib::Request&>(request).ranges.clear();
}

enum class Cut { None, Drop, Stall };

// Positions in the bundle, not in the body. When a fault cuts the body, `end` lies before the
// announced end and `cut` says how the connection goes: at once (Drop) or after a hold (Stall).
struct BodyPlan {
  std::size_t start = 0;
  std::size_t end = 0;  // where this answer's bytes stop; the announced length goes on
  Cut cut = Cut::None;
};

}  // namespace

void send_stalled_bundle(const std::atomic<bool>& stopping, const std::string& bundle,
                         const httplib::Request& request, httplib::Response& response,
                         std::chrono::milliseconds most) {
  // The provider runs after this function has returned, while the response is being written, so
  // `stopping`, `bundle` and `request` must live until then.
  response.set_content_provider(
      bundle.size(), "application/zip",
      [&stopping, &bundle, &request, most](std::size_t offset, std::size_t length,
                                           httplib::DataSink& sink) {
        if (offset == 0)
          return sink.write(bundle.data(), std::min(kFirstPieceSize, length));
        hold_until_gone(stopping, request, most);
        return false;
      });
}

std::optional<FaultScript> parse_fault_script(const std::string& text) {
  FaultScript script;
  // These stand alone: "cut+corrupt" is refused, because take_word does not know "cut".
  for (const std::string_view single : {"cut", "short", "long", "stall", "to-http"}) {
    if (text == single) {
      script.single = text;
      return script;
    }
  }
  std::string_view rest = text;
  while (true) {
    const std::size_t plus = rest.find('+');
    // Without a plus, substr takes all that is left. An empty word is unknown, so an empty script,
    // a trailing "+" and "a++b" are refused as well.
    if (!take_word(rest.substr(0, plus), script))
      return std::nullopt;
    if (plus == std::string_view::npos)
      return script;
    rest.remove_prefix(plus + 1);
  }
}

FaultRoutes::Served FaultRoutes::served(std::string bytes, std::string version) {
  Served served{bytes, bytes, std::move(version), {}, {}};
  // Flipping one bit guarantees a different byte and leaves the size as it was. answer_bundle
  // works out the same position, size / 2, to tell which bodies hold the change, so the two must
  // agree.
  if (!served.corrupted.empty())
    served.corrupted[served.corrupted.size() / 2] ^= 0x20;
  // Without a manifest entry the hash stays empty, and answer_version then leaves it out.
  if (const auto manifest = bundle_maker::find_manifest(served.bytes))
    served.manifest_sha256 = sha256_hex(std::string(manifest->data(), manifest->size()));
  return served;
}

FaultRoutes::FaultRoutes(const std::atomic<bool>& stopping, std::string bundle, std::string version)
    : stopping_(stopping), bundle_(served(std::move(bundle), std::move(version))), next_(bundle_) {}

void FaultRoutes::set_next_bundle(std::string bundle, std::string version) {
  next_ = served(std::move(bundle), std::move(version));
}

// Changes bundle_ only; next_ is a separate copy made at construction. No lock is taken here, so
// call it before the server runs.
void FaultRoutes::set_manifest_signature(std::string signature) {
  bundle_.manifest_signature = std::move(signature);
}

// Replaces only the announced value; the bytes served stay the same. Like the signature, it is set
// without the lock, before the server runs.
void FaultRoutes::set_manifest_sha256(std::string hex) {
  bundle_.manifest_sha256 = std::move(hex);
}

// Call with mutex_ held, as it reads the run's count. With swap-at-1 the version answer names
// bundle_ until one bundle request has been counted, then next_. The result refers to a member, so
// it stays valid after unlocking.
const FaultRoutes::Served& FaultRoutes::current(const FaultScript& script, const Run& run) const {
  return script.swap_at && static_cast<std::size_t>(run.requests) >= *script.swap_at ? next_
                                                                                     : bundle_;
}

void FaultRoutes::add_to(httplib::Server& server) {
  // As web servers do: a response's first piece is not held back until the head is acknowledged.
  server.set_tcp_nodelay(true);
  const std::string script = kScript;
  server.Get(script + "/api/launcher-version",
             [this](const httplib::Request& request, httplib::Response& response) {
               answer_version(request.matches[1], response);
             });
  server.Get(script + R"(/launcher/launcher-bundle\.zip)",
             [this](const httplib::Request& request, httplib::Response& response) {
               answer_bundle(request.matches[1], std::nullopt, request, response);
             });
  server.Get(script + R"(/mirror/([12])/launcher-bundle\.zip)",
             [this](const httplib::Request& request, httplib::Response& response) {
               answer_bundle(request.matches[1], std::stoi(request.matches[2]), request, response);
             });
  server.Get(script + "/seen",
             [this](const httplib::Request& request, httplib::Response& response) {
               // Made an array explicitly, so that a script without requests yields [] and not
               // null.
               nlohmann::json list = nlohmann::json::array();
               for (const SeenRequest& seen : seen(request.matches[1])) {
                 list.push_back({{"path", seen.path},
                                 {"range", seen.range},
                                 {"if_range", seen.if_range},
                                 {"cache_control", seen.cache_control},
                                 {"accept_encoding", seen.accept_encoding}});
               }
               response.set_content(list.dump(), "application/json");
             });
}

void FaultRoutes::sign_with(std::string signature) {
  std::lock_guard lock(mutex_);
  signature_ = std::move(signature);
}

// Returns a copy, so the caller can go through it without the lock while further requests are
// being recorded.
std::vector<SeenRequest> FaultRoutes::seen(const std::string& script) const {
  std::lock_guard lock(mutex_);
  const auto run = runs_.find(script);
  return run == runs_.end() ? std::vector<SeenRequest>{} : run->second.seen;
}

void FaultRoutes::answer_version(const std::string& text, httplib::Response& response) {
  const auto script = parse_fault_script(text);
  if (!script) {
    response.status = 404;
    return;
  }
  std::unique_lock lock(mutex_);
  // May create the script's run, which fixes its first_request, but does not count as a request:
  // asking for the version never uses up busy-once or brings a swap nearer.
  const Served& bundle = current(*script, runs_[text]);
  lock.unlock();
  nlohmann::json answer{{"version", bundle.version}};
  if (script->checked) {
    answer["size"] = bundle.bytes.size();
    answer["sha256"] = sha256_hex(bundle.bytes);
  }
  if (script->manifest) {
    answer["size"] = bundle.bytes.size();
    answer["manifest"] = nlohmann::json::object();
    if (!bundle.manifest_sha256.empty())
      answer["manifest"]["sha256"] = bundle.manifest_sha256;
    if (!bundle.manifest_signature.empty())
      answer["manifest"]["signature"] = bundle.manifest_signature;
  }
  if (script->signed_) {
    // Locked anew because signature_ may be replaced while the server runs. The first lock has to
    // be released by now, as the mutex is not recursive.
    std::lock_guard lock(mutex_);
    answer["signature"] = signature_;
  }
  response.set_content(answer.dump(), "application/json");
}

// Serves bundle_ whatever has been set as the next bundle, and keeps no state, so a single fault
// strikes on every request. The last branch is "to-http", the one kind left that the parser lets
// through.
void FaultRoutes::answer_single(const std::string& kind, const httplib::Request& request,
                                httplib::Response& response) const {
  const std::string& bundle = bundle_.bytes;
  const std::size_t half = bundle.size() / 2;
  if (kind == "cut")
    send_cut_chunked(bundle, response);
  else if (kind == "short")
    send_with_length(bundle, bundle.size(), half, response);
  else if (kind == "long")
    send_with_length(bundle, half, bundle.size(), response);
  else if (kind == "stall")
    send_stalled_bundle(stopping_, bundle, request, response, kFaultStall);
  else
    redirect_to_plain_http(request, response);
}

void FaultRoutes::answer_bundle(const std::string& text, std::optional<int> mirror,
                                const httplib::Request& request, httplib::Response& response) {
  const auto script = parse_fault_script(text);
  if (!script) {
    response.status = 404;
    return;
  }
  std::unique_lock lock(mutex_);
  // References into a std::map survive later insertions, so `run` stays valid, but its fields may
  // be touched only while the lock is held.
  Run& run = runs_[text];
  // Recorded before any fault is applied, so refused, redirected and busy requests are listed too.
  run.seen.push_back(
      {request.path, request.get_header_value("Range"), request.get_header_value("If-Range"),
       request.get_header_value("Cache-Control"), request.get_header_value("Accept-Encoding")});
  if (!script->single.empty()) {
    lock.unlock();
    answer_single(script->single, request, response);
    return;
  }
  const Served& served = current(*script, run);
  // Counts each request that gets here, redirects and mirrors included: under redirect-moves the
  // first redirect is number 0 and the mirror request after it number 1.
  const int number = run.requests++;
  if (script->busy_once && number == 0) {
    response.status = 503;
    response.set_header("Retry-After", "1");
    response.set_content("PK busy", "text/plain");  // an error body that must never be kept
    return;
  }
  // Only the bundle address redirects; a mirror goes on to serve the bundle, or the client would
  // be sent round without end.
  if (script->redirect_moves && !mirror) {
    const int hop = run.redirects++;
    // The script text stays in the address, so requests to the mirrors share this run and its
    // one-time faults.
    response.set_redirect(
        "/faults/" + text + "/mirror/" + (hop == 0 ? "1" : "2") + "/launcher-bundle.zip", 302);
    return;
  }

  // The validators this answer carries.
  const auto now = std::chrono::system_clock::now();
  response.set_header("Date", http_date(now));
  // Compares addresses, which works because current() returns a reference to one of the two
  // members and not a copy.
  std::string etag = &served == &next_ ? "\"bundle-next\"" : "\"bundle\"";
  if (mirror)
    etag = "\"mirror-" + std::to_string(*mirror) + "\"";
  else if (script->etag_changes)
    etag = "\"bundle-" + std::to_string(number) + "\"";
  if (script->weak_etag)
    etag = "W/" + etag;
  std::string validator = etag;
  if (script->last_modified) {
    validator = http_date(run.first_request - 24h);
    response.set_header("Last-Modified", validator);
  } else if (!script->no_validators) {
    response.set_header("ETag", etag);
  }

  // What is asked for, and what the script answers to it.
  take_over_ranges(request);
  std::optional<Asked> asked = asked_range(request);
  const std::string if_range = request.get_header_value("If-Range");
  // A stale validator turns the resumption into a whole 200 answer. Under etag-changes the first
  // answer carries "bundle-0"; resuming with it as request 1 is compared with "bundle-1", fails,
  // and the range is dropped.
  const bool if_range_holds = if_range.empty() || if_range == validator || script->ignore_if_range;
  if (asked && (script->ignore_range || !if_range_holds))
    asked.reset();
  const std::size_t size = served.bytes.size();
  if (asked && script->range_501) {
    response.status = 501;
    return;
  }
  // Also guarantees that a range which gets past here starts inside the bundle, so its
  // Content-Range below names at least one byte.
  if (asked && (script->range_refused || asked->start >= size)) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  // Turns the inclusive last byte into an exclusive end, held to the size: of 1000 bytes,
  // "bytes=100-199" ends at 200 and "bytes=900-5000" at 1000.
  const std::size_t end = asked && asked->last ? std::min(*asked->last + 1, size) : size;
  // With wrong-offset a request from 1000 starts at 500. Content-Range and the body both follow
  // plan.start, so the answer agrees with itself and only a client that compares it with its
  // request can notice.
  BodyPlan plan{asked ? (script->wrong_offset ? asked->start / 2 : asked->start) : 0, end,
                Cut::None};
  if (asked) {
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(plan.start) + "-" +
                                             std::to_string(end - 1) + "/" + std::to_string(size));
  }
  // Kept apart from plan.end, which the faults below move forward: the announced length comes from
  // this one, so a cut body falls short of it.
  const std::size_t body_end = end;
  // Strict on both sides, so a cut body sends at least one byte and lacks at least one. Under
  // drop-at-5000 a resumption from 5000 does not reach the byte again.
  const auto reaches = [&](std::size_t byte) { return plan.start < byte && byte < body_end; };
  if (script->drop_at && !run.dropped && reaches(*script->drop_at)) {
    plan.end = *script->drop_at;
    plan.cut = Cut::Drop;
    run.dropped = true;
  } else if (script->stall_at && !run.stalled && reaches(*script->stall_at)) {
    plan.end = *script->stall_at;
    plan.cut = Cut::Stall;
    run.stalled = true;
  }
  // Compared with the end as cut so far, so the nearer cut wins. Under drop-every-3000 a bundle of
  // 10000 bytes takes four requests, from 0, 3000, 6000 and 9000; the last has 1000 bytes left and
  // ends normally.
  if (script->drop_every && plan.start + *script->drop_every < plan.end) {
    plan.end = plan.start + *script->drop_every;
    plan.cut = Cut::Drop;
  }
  // Once: the first body that holds the changed byte, whichever range it answers.
  const std::size_t changed = size / 2;
  // Uses the end after the cuts, so a body that stops before the changed byte does not use up
  // corrupt-once.
  const bool holds_change = plan.start <= changed && changed < plan.end;
  const bool corrupt = script->corrupt || (script->corrupt_once && !run.corrupted && holds_change);
  run.corrupted = run.corrupted || corrupt;
  const std::string& body = corrupt ? served.corrupted : served.bytes;
  // All that depends on the run has been decided; `run` must not be used beyond this point. `body`
  // refers to a member's string and stays valid.
  lock.unlock();
  if (script->overlong) {
    send_overlong_chunked(body, response);
    return;
  }

  const auto trickle = std::chrono::milliseconds(script->trickle_ms.value_or(0));
  const std::size_t rate = script->rate_kib.value_or(0) * 1024;
  // One starting point for all pieces, so delays do not add up: at rate-64 (65536 bytes a second)
  // the piece at offset 8192 is due 125 ms after this, however long the first write took.
  const auto began = std::chrono::steady_clock::now();
  // Runs after this handler has returned, hence the copies of the plan and the timing values.
  response.set_content_provider(
      body_end - plan.start, "application/zip",
      [this, plan, trickle, rate, began, &body, &request](std::size_t offset, std::size_t,
                                                          httplib::DataSink& sink) {
        const std::size_t position = plan.start + offset;
        // Reached only when a fault cut the body: an uncut one has delivered its announced length
        // by then, and the library stops asking.
        if (position >= plan.end) {
          if (plan.cut == Cut::Stall)
            hold_until_gone(stopping_, request);
          return false;  // the connection ends here
        }
        // The first piece goes out at once. Under trickle-50 a body of 20000 bytes comes as 8192,
        // 8192 and 3616 bytes with two pauses, 100 ms in all.
        if (trickle > 0ms && offset > 0)
          std::this_thread::sleep_for(trickle);
        // Each piece waits until the bytes before it are due at the rate.
        if (rate > 0)
          std::this_thread::sleep_until(began +
                                        std::chrono::microseconds(offset * 1'000'000 / rate));
        // Held to plan.end, so that a cut falls on the exact byte and not at the next piece
        // boundary.
        const std::size_t piece = std::min(plan.end - position, kPieceSize);
        return sink.write(body.data() + position, piece);
      });
}

}  // namespace korvalis::dev
