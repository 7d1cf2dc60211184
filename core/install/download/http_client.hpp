// A small HTTPS GET client of our own, so that each platform can put its native stack behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvalis::install {

struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

// What bounds a request's time besides the head's limit.
enum class BodyTimeLimit {
  Total,  // the time limit runs to the body's last byte: short answers such as the version
  Stall,  // the body ends only when no byte has come for the stall limit, never for being slow
};

struct HttpRequest {
  std::string url;
  std::vector<HeaderField> headers;  // sent besides the client's own, also after redirects
  BodyTimeLimit body_limit = BodyTimeLimit::Total;
};

// The fields of the final response that resuming a download needs, as the server sent them.
struct ResponseFields {
  std::optional<std::string> etag = std::nullopt;
  std::optional<std::string> last_modified = std::nullopt;
  std::optional<std::string> date = std::nullopt;
  std::optional<std::string> content_range = std::nullopt;
  std::optional<std::string> retry_after = std::nullopt;
  bool operator==(const ResponseFields&) const = default;
};

struct ResponseHead {
  int status = 0;
  std::uint64_t announced_length = 0;  // 0 when the response announces none
  ResponseFields fields = {};
};

// Receives one response: its head once redirects have been followed, then its body in chunks.
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  // Returns false to stop before any of the body is read.
  virtual bool accept_head(const ResponseHead& head) = 0;
  // Returns false to stop the body here; the bytes given so far stay the receiver's.
  virtual bool receive_chunk(std::span<const char> chunk) = 0;
};

enum class TransferStage { BeforeHead, Body };

struct TransferError {
  TransferStage stage = TransferStage::BeforeHead;
  std::string description;  // the client's own wording
};

// One client per installation; requests are made one after the other, never at once.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends a GET and feeds `receiver`. A stop asked for by the receiver is no error.
  virtual std::expected<void, TransferError> get(const HttpRequest& request,
                                                 ResponseReceiver& receiver) = 0;
};

struct HttpClientOptions {
  // From sending the request to the response head, redirects included; for a request with a
  // Total body limit, to the last byte of the body.
  std::chrono::milliseconds request_time_limit{std::chrono::seconds(300)};
  // A CA certificate trusted in addition to the system's (development builds only).
  std::optional<std::string> extra_ca_file;
  // How long the body of a request with a Stall body limit may go without a byte.
  std::chrono::milliseconds stall_limit{std::chrono::seconds(60)};
};

// Https only, also for redirects (at most 10); certificates are always verified; no
// decompression. The error is the client's description of why it could not be made.
std::expected<std::unique_ptr<HttpClient>, std::string> make_http_client(
    const HttpClientOptions& options);

}  // namespace korvalis::install
