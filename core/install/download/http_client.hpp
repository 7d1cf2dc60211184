// A small HTTPS GET client of our own, so that each platform can put its native stack behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace korvalis::install {

struct ResponseHead {
  int status = 0;
  std::uint64_t announced_length = 0;  // 0 when the response announces none
};

// Receives one response: its head once redirects have been followed, then its body in chunks.
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  // Returns false to stop before any of the body is read.
  virtual bool accept_head(const ResponseHead& head) = 0;
  virtual void receive_chunk(std::span<const char> chunk) = 0;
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
  // Sends a GET to `url` and feeds `receiver`. A stop asked for by the receiver is no error.
  virtual std::expected<void, TransferError> get(const std::string& url,
                                                 ResponseReceiver& receiver) = 0;
};

struct HttpClientOptions {
  // From sending the request to the last byte of the body, redirects included.
  std::chrono::milliseconds request_time_limit{std::chrono::seconds(300)};
  // A CA certificate trusted in addition to the system's (development builds only).
  std::optional<std::string> extra_ca_file;
};

// Https only, also for redirects (at most 10); certificates are always verified; no
// decompression. The error is the client's description of why it could not be made.
std::expected<std::unique_ptr<HttpClient>, std::string> make_http_client(
    const HttpClientOptions& options);

}  // namespace korvalis::install
