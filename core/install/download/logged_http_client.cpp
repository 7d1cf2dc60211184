// The logging client: one line when the head is in, one when the request is over.
#include "core/install/download/logged_http_client.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvalis::install {
namespace {

// The headers that tell support how a download went on: range, its validator, past caches.
std::string sent_headers(const HttpRequest& request) {
  std::string text;
  for (const HeaderField& header : request.headers) {
    // Names are compared exactly, case included. Of If-Range only the presence is logged, not the
    // value.
    if (header.name == "Range" || header.name == "Cache-Control")
      text += ", " + header.name + ": " + header.value;
    else if (header.name == "If-Range")
      text += ", If-Range";
  }
  return text;
}

std::string head_text(const ResponseHead& head) {
  std::string text = "status " + std::to_string(head.status);
  // 0 stands for no announced length, so it is left out rather than logged as a length.
  if (head.announced_length > 0)
    text += ", length " + std::to_string(head.announced_length);
  if (head.fields.content_range)
    text += ", Content-Range: " + *head.fields.content_range;
  if (head.fields.etag)
    text += ", ETag: " + *head.fields.etag;
  if (head.fields.retry_after)
    text += ", Retry-After: " + *head.fields.retry_after;
  return text;
}

// Passes everything on and counts what the body brought.
class CountingReceiver final : public ResponseReceiver {
 public:
  // The receiver and the log are held by reference and must outlive this object, which lives for
  // one get call.
  CountingReceiver(ResponseReceiver& inner, platform::SupportLog& log, std::string request)
      : inner_(inner), log_(log), request_(std::move(request)) {}

  bool accept_head(const ResponseHead& head) override {
    // Set before the inner receiver decides, so a refused head still counts as an answer.
    head_seen_ = true;
    const bool accepted = inner_.accept_head(head);
    // Written after the inner receiver has decided, since the line says whether the head was
    // taken.
    log_.write(request_ + ": " + head_text(head) + (accepted ? "" : " (not taken)"));
    return accepted;
  }

  bool receive_chunk(std::span<const char> chunk) override {
    // Counted before passing on, so the total includes the chunk at which the receiver stops.
    received_ += chunk.size();
    const bool go_on = inner_.receive_chunk(chunk);
    // Concerns the body only. A refused head leaves it false, so such a request, if it ends
    // without error, closes with "0 bytes, ended".
    stopped_ = !go_on;
    return go_on;
  }

  bool head_seen() const { return head_seen_; }
  std::uint64_t received() const { return received_; }
  bool stopped() const { return stopped_; }

 private:
  ResponseReceiver& inner_;
  platform::SupportLog& log_;
  std::string request_;
  bool head_seen_ = false;
  bool stopped_ = false;
  std::uint64_t received_ = 0;
};

class LoggedHttpClient final : public HttpClient {
 public:
  LoggedHttpClient(std::unique_ptr<HttpClient> inner, platform::SupportLog& log)
      : inner_(std::move(inner)), log_(log) {}

  std::expected<void, TransferError> get(const HttpRequest& request,
                                         ResponseReceiver& receiver) override {
    // Both log lines of a request begin with this same text, so they can be matched.
    const std::string name =
        "request GET " + platform::address_without_query(request.url) + sent_headers(request);
    CountingReceiver counting(receiver, log_, name);
    auto result = inner_->get(request, counting);
    std::string end = name + ": ";
    // Without a head there is no body to count, so only the description is logged. Otherwise the
    // byte count comes first, and an error takes precedence over a stop by the receiver, which
    // takes precedence over a missing head.
    if (!result && result.error().stage == TransferStage::BeforeHead)
      end += "failed before the answer: " + result.error().description;
    else
      end += std::to_string(counting.received()) + " bytes" +
             (!result                 ? ", broken: " + result.error().description
              : counting.stopped()    ? ", stopped by the installer"
              : !counting.head_seen() ? ", no answer"
                                      : ", ended");
    log_.write(end);
    // The inner client's result goes back unchanged, so callers behave the same with or without
    // the log.
    return result;
  }

 private:
  std::unique_ptr<HttpClient> inner_;
  platform::SupportLog& log_;
};

}  // namespace

std::unique_ptr<HttpClient> with_request_log(std::unique_ptr<HttpClient> client,
                                             platform::SupportLog* log) {
  // Asked once, here: a client returned unwrapped stays so even if the log is enabled later.
  if (log == nullptr || !log->enabled())
    return client;
  // The wrapper owns the client but only refers to the log, which must outlive it.
  return std::make_unique<LoggedHttpClient>(std::move(client), *log);
}

}  // namespace korvalis::install
