// The HTTP client on libcurl with OpenSSL: https only, verified peers, an optional extra CA.
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/install/download/http_client.hpp"

namespace korvalis::install {
namespace {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

using Clock = std::chrono::steady_clock;

// Reads every PEM certificate in `file`; a file without one is an error.
std::expected<std::vector<Certificate>, std::string> read_certificates(const std::string& file) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(file.c_str(), "r"));
  if (!bio) {
    return std::unexpected("cannot read the CA file " + file + ": " +
                           std::generic_category().message(errno));
  }
  std::vector<Certificate> certificates;
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
    certificates.emplace_back(certificate);
  if (certificates.empty())
    return std::unexpected("no certificate in the CA file " + file);
  return certificates;
}

// Adds the extra CA to the connection's store. libcurl fills that same store with the system's
// CAs (before this call, or after it in 7.87 to 8.2), as long as its CA cache is off.
CURLcode add_extra_certificates(CURL*, void* ssl_ctx, void* user) {
  const auto& certificates = *static_cast<const std::vector<Certificate>*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const Certificate& certificate : certificates)
    X509_STORE_add_cert(store, certificate.get());  // a duplicate is harmless
  return CURLE_OK;
}

bool is_blank_line(std::string_view line) {
  return line == "\r\n" || line == "\n";
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i]))
      return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Keeps the value of a header line that resuming needs; the first of several counts.
void take_field(std::string_view line, ResponseFields& fields) {
  const std::pair<std::string_view, std::optional<std::string> ResponseFields::*> kFields[] = {
      {"etag:", &ResponseFields::etag},
      {"last-modified:", &ResponseFields::last_modified},
      {"date:", &ResponseFields::date},
      {"content-range:", &ResponseFields::content_range},
      {"retry-after:", &ResponseFields::retry_after},
  };
  for (const auto& [name, member] : kFields) {
    if (starts_with_ignoring_case(line, name) && !(fields.*member)) {
      fields.*member = std::string(trimmed(line.substr(name.size())));
      return;
    }
  }
}

// Header lines as libcurl takes them; a line break or NUL inside would add a header of its own.
std::expected<HeaderList, std::string> header_list(const std::vector<HeaderField>& headers) {
  HeaderList list;
  for (const HeaderField& header : headers) {
    const std::string line = header.name + ": " + header.value;
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return std::unexpected("the request header " + header.name + " holds a line break");
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr)
      return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    static_cast<void>(list.release());
    list.reset(longer);
  }
  return list;
}

// The state of one request: which response is the final one, and whether the receiver stopped.
class Transfer {
 public:
  Transfer(CURL* curl, ResponseReceiver& receiver) : curl_(curl), receiver_(receiver) {}

  // Header lines of every response pass through here, redirects and interim ones included.
  bool header_line(std::string_view line) {
    if (head_taken_)
      return true;  // trailers
    if (line.starts_with("HTTP/")) {
      location_seen_ = false;
      fields_ = {};
    } else if (starts_with_ignoring_case(line, "location:")) {
      location_seen_ = true;
    } else if (is_blank_line(line) && is_final_response()) {
      return take_head();
    } else {
      take_field(line, fields_);
    }
    return true;
  }

  bool body_chunk(std::span<const char> chunk) {
    if (!head_taken_ && !take_head())
      return false;
    stopped_ = !receiver_.receive_chunk(chunk);
    // After the receiver: a receiver that waits for its consumer is no stalled body.
    last_byte_ = Clock::now();
    return !stopped_;
  }

  // A response without body and without a recognised end of head still has a head.
  void finish() {
    if (!head_taken_)
      take_head();
  }

  bool head_taken() const { return head_taken_; }
  bool stopped() const { return stopped_; }
  // When the body last moved: the head, or its latest byte.
  Clock::time_point last_byte() const { return last_byte_; }

 private:
  long status() const {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  // Interim responses and redirects that libcurl follows are not the answer.
  bool is_final_response() const {
    const long code = status();
    return code >= 200 && !(code >= 300 && code < 400 && location_seen_);
  }

  bool take_head() {
    head_taken_ = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const ResponseHead head{static_cast<int>(status()),
                            length > 0 ? static_cast<std::uint64_t>(length) : 0, fields_};
    last_byte_ = Clock::now();
    stopped_ = !receiver_.accept_head(head);
    return !stopped_;
  }

  CURL* curl_;
  ResponseReceiver& receiver_;
  ResponseFields fields_;
  Clock::time_point last_byte_;
  bool location_seen_ = false;
  bool head_taken_ = false;
  bool stopped_ = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  return static_cast<Transfer*>(user)->header_line({data, length}) ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  return static_cast<Transfer*>(user)->body_chunk({data, length}) ? length : 0;
}

std::string milliseconds_text(std::chrono::milliseconds duration) {
  return std::to_string(duration.count()) + " milliseconds";
}

// Drives one easy handle through a multi handle, so that the waits are ours to bound: the head
// by the request's limit, a Stall body by the time since its last byte. A Total request leaves
// its whole limit to libcurl.
class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(std::unique_ptr<CURL, CurlCleanup> curl,
                 std::unique_ptr<CURLM, MultiCleanup> multi, std::vector<Certificate> certificates,
                 const HttpClientOptions& options)
      : curl_(std::move(curl)),
        multi_(std::move(multi)),
        extra_certificates_(std::move(certificates)),
        time_limit_(options.request_time_limit),
        stall_limit_(options.stall_limit) {}

  std::expected<void, CURLcode> configure() {
    CURL* curl = curl_.get();
    const std::array results{
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer_.data()),
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"),
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L),
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L),
        curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L),
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(time_limit_)),
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header),
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body),
    };
    for (const CURLcode result : results) {
      if (result != CURLE_OK)
        return std::unexpected(result);
    }
    if (!extra_certificates_.empty()) {
      // A cached store would replace the one we add to, or carry our CA to other handles.
      const std::array extra_results{
          curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L),
          curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_certificates),
          curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extra_certificates_),
      };
      for (const CURLcode result : extra_results) {
        if (result != CURLE_OK)
          return std::unexpected(result);
      }
    }
    return {};
  }

  std::expected<void, TransferError> get(const HttpRequest& request,
                                         ResponseReceiver& receiver) override {
    // libcurl takes the address as C text: past a NUL it would ask for another address.
    if (request.url.find('\0') != std::string::npos)
      return before_head(std::string(curl_easy_strerror(CURLE_URL_MALFORMAT)) +
                         ": the address holds a NUL");
    auto headers = header_list(request.headers);
    if (!headers)
      return before_head(headers.error());
    CURL* curl = curl_.get();
    Transfer transfer(curl, receiver);
    error_buffer_[0] = '\0';
    own_error_.clear();
    const long total_limit =
        request.body_limit == BodyTimeLimit::Total ? milliseconds(time_limit_) : 0;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_limit);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = perform(transfer, request.body_limit);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (result == CURLE_OK) {
      transfer.finish();
      return {};
    }
    if (transfer.stopped())
      return {};
    const TransferStage stage =
        transfer.head_taken() ? TransferStage::Body : TransferStage::BeforeHead;
    return std::unexpected(TransferError{stage, describe(result)});
  }

 private:
  static long milliseconds(std::chrono::milliseconds duration) {
    return static_cast<long>(std::min<long long>(duration.count(), 0x7FFFFFFF));
  }

  static std::unexpected<TransferError> before_head(std::string description) {
    return std::unexpected(TransferError{TransferStage::BeforeHead, std::move(description)});
  }

  // Runs the transfer to its end, or until one of our own limits is past.
  CURLcode perform(const Transfer& transfer, BodyTimeLimit body_limit) {
    CURLM* multi = multi_.get();
    if (const CURLMcode added = curl_multi_add_handle(multi, curl_.get()); added != CURLM_OK) {
      own_error_ = curl_multi_strerror(added);
      return CURLE_FAILED_INIT;
    }
    const Clock::time_point head_deadline = Clock::now() + time_limit_;
    CURLcode result = CURLE_OK;
    while (true) {
      int running = 0;
      if (const CURLMcode performed = curl_multi_perform(multi, &running); performed != CURLM_OK) {
        own_error_ = curl_multi_strerror(performed);
        result = CURLE_RECV_ERROR;
        break;
      }
      if (running == 0) {
        result = finished_result();
        break;
      }
      const auto wait = time_left(transfer, body_limit, head_deadline);
      if (wait <= std::chrono::milliseconds(0)) {
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      const auto poll_ms = std::min<long long>(wait.count(), 1000);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(poll_ms), nullptr);
    }
    curl_multi_remove_handle(multi, curl_.get());
    return result;
  }

  // How long the transfer may still wait for its next byte; at or below zero, our limit is
  // past and `own_error_` says which.
  std::chrono::milliseconds time_left(const Transfer& transfer, BodyTimeLimit body_limit,
                                      Clock::time_point head_deadline) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    if (body_limit == BodyTimeLimit::Total)
      return milliseconds(1000);  // libcurl's own limit covers the whole request
    const Clock::time_point now = Clock::now();
    if (!transfer.head_taken()) {
      const auto left = duration_cast<milliseconds>(head_deadline - now);
      if (left <= milliseconds(0))
        own_error_ = "No response within " + milliseconds_text(time_limit_);
      return left;
    }
    const auto left = duration_cast<milliseconds>(transfer.last_byte() + stall_limit_ - now);
    if (left <= milliseconds(0))
      own_error_ = "No data received for " + milliseconds_text(stall_limit_);
    return left;
  }

  CURLcode finished_result() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl_.get())
        return message->data.result;
    }
    return CURLE_OK;
  }

  std::string describe(CURLcode result) const {
    if (!own_error_.empty())
      return own_error_;
    const std::string detail(error_buffer_.data());
    return detail.empty() ? curl_easy_strerror(result) : detail;
  }

  std::unique_ptr<CURL, CurlCleanup> curl_;
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::vector<Certificate> extra_certificates_;
  std::chrono::milliseconds time_limit_;
  std::chrono::milliseconds stall_limit_;
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
  std::string own_error_;
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, std::string> make_http_client(
    const HttpClientOptions& options) {
  std::vector<Certificate> certificates;
  if (options.extra_ca_file) {
    auto read = read_certificates(*options.extra_ca_file);
    if (!read)
      return std::unexpected(read.error());
    certificates = std::move(*read);
  }
  std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
  std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
  if (!curl || !multi)
    return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  auto client = std::make_unique<CurlHttpClient>(std::move(curl), std::move(multi),
                                                 std::move(certificates), options);
  auto configured = client->configure();
  if (!configured)
    return std::unexpected(std::string(curl_easy_strerror(configured.error())));
  return client;
}

}  // namespace korvalis::install
