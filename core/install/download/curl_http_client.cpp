// The HTTP client on libcurl with OpenSSL: https only, verified peers, an optional extra CA.
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cerrno>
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
    } else if (starts_with_ignoring_case(line, "location:")) {
      location_seen_ = true;
    } else if (is_blank_line(line) && is_final_response()) {
      return take_head();
    }
    return true;
  }

  bool body_chunk(std::span<const char> chunk) {
    if (!head_taken_ && !take_head())
      return false;
    receiver_.receive_chunk(chunk);
    return true;
  }

  // A response without body and without a recognised end of head still has a head.
  void finish() {
    if (!head_taken_)
      take_head();
  }

  bool head_taken() const { return head_taken_; }
  bool stopped() const { return stopped_; }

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
                            length > 0 ? static_cast<std::uint64_t>(length) : 0};
    stopped_ = !receiver_.accept_head(head);
    return !stopped_;
  }

  CURL* curl_;
  ResponseReceiver& receiver_;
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

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(std::unique_ptr<CURL, CurlCleanup> curl, std::vector<Certificate> certificates)
      : curl_(std::move(curl)), extra_certificates_(std::move(certificates)) {}

  std::expected<void, CURLcode> configure(const HttpClientOptions& options) {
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
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options.request_time_limit.count())),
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

  std::expected<void, TransferError> get(const std::string& url,
                                         ResponseReceiver& receiver) override {
    // libcurl takes the address as C text: past a NUL it would ask for another address.
    if (url.find('\0') != std::string::npos)
      return std::unexpected(TransferError{
          TransferStage::BeforeHead,
          std::string(curl_easy_strerror(CURLE_URL_MALFORMAT)) + ": the address holds a NUL"});
    CURL* curl = curl_.get();
    Transfer transfer(curl, receiver);
    error_buffer_[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(curl);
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
  std::string describe(CURLcode result) const {
    const std::string detail(error_buffer_.data());
    return detail.empty() ? curl_easy_strerror(result) : detail;
  }

  std::unique_ptr<CURL, CurlCleanup> curl_;
  std::vector<Certificate> extra_certificates_;
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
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
  if (!curl)
    return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  auto client = std::make_unique<CurlHttpClient>(std::move(curl), std::move(certificates));
  auto configured = client->configure(options);
  if (!configured)
    return std::unexpected(std::string(curl_easy_strerror(configured.error())));
  return client;
}

}  // namespace korvalis::install
