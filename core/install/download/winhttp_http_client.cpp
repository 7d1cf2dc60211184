// The HTTP client on WinHTTP: the user's proxy settings and the system's TLS, https only also
// for redirects, at most 10 of them, a time limit up to the response head and, for the body,
// either the rest of that limit or a stall limit. WinHTTP's own timeouts apply per phase
// (resolve, connect, send, receive), so the session is asynchronous and every wait takes only
// what is left of the request's time; redirects are followed here, since WinHTTP's would follow
// one to http. winhttp.dll is loaded from the system folder by hand.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "core/install/download/http_client.hpp"
#include "core/install/download/redirect_target.hpp"
#include "core/platform/win32/system_library.hpp"
#include "core/platform/win32/system_message.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::install {
namespace {

using Clock = std::chrono::steady_clock;
using platform::win32::from_wide;
using platform::win32::to_wide;

constexpr int kMaxRedirects = 10;
constexpr DWORD kChunkLimit = 64 * 1024;
// How long a closed request may take to release its callback state; past that it is leaked.
constexpr DWORD kCloseWaitMs = 10000;

// The functions we use, looked up once per client.
struct WinHttp {
  HMODULE module = nullptr;
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpCloseHandle) close_handle = nullptr;
  decltype(&::WinHttpCrackUrl) crack_url = nullptr;
  decltype(&::WinHttpConnect) connect = nullptr;
  decltype(&::WinHttpOpenRequest) open_request = nullptr;
  decltype(&::WinHttpSetOption) set_option = nullptr;
  decltype(&::WinHttpSetStatusCallback) set_status_callback = nullptr;
  decltype(&::WinHttpSetTimeouts) set_timeouts = nullptr;
  decltype(&::WinHttpSendRequest) send_request = nullptr;
  decltype(&::WinHttpReceiveResponse) receive_response = nullptr;
  decltype(&::WinHttpQueryHeaders) query_headers = nullptr;
  decltype(&::WinHttpQueryDataAvailable) query_data_available = nullptr;
  decltype(&::WinHttpReadData) read_data = nullptr;
};

template <typename Function>
bool look_up(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

std::expected<WinHttp, DWORD> load_winhttp() {
  WinHttp api;
  api.module = platform::win32::load_system_library(L"winhttp.dll");
  if (api.module == nullptr)
    return std::unexpected(GetLastError());
  const bool complete =
      look_up(api.module, "WinHttpOpen", api.open) &&
      look_up(api.module, "WinHttpCloseHandle", api.close_handle) &&
      look_up(api.module, "WinHttpCrackUrl", api.crack_url) &&
      look_up(api.module, "WinHttpConnect", api.connect) &&
      look_up(api.module, "WinHttpOpenRequest", api.open_request) &&
      look_up(api.module, "WinHttpSetOption", api.set_option) &&
      look_up(api.module, "WinHttpSetStatusCallback", api.set_status_callback) &&
      look_up(api.module, "WinHttpSetTimeouts", api.set_timeouts) &&
      look_up(api.module, "WinHttpSendRequest", api.send_request) &&
      look_up(api.module, "WinHttpReceiveResponse", api.receive_response) &&
      look_up(api.module, "WinHttpQueryHeaders", api.query_headers) &&
      look_up(api.module, "WinHttpQueryDataAvailable", api.query_data_available) &&
      look_up(api.module, "WinHttpReadData", api.read_data);
  if (!complete)
    return std::unexpected(GetLastError());
  return api;
}

// The system's wording of a WinHTTP or system error, with its number.
std::string describe_error(const WinHttp& api, DWORD code) {
  const bool winhttp_range = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
  std::string text = platform::win32::system_message(code, winhttp_range ? api.module : nullptr);
  const std::string number = std::to_string(code);
  if (text == "error " + number)
    return "WinHTTP error " + number;  // no wording of its own
  while (!text.empty() && text.back() == '.')
    text.pop_back();
  return text + " (" + number + ")";
}

// What WinHTTP's threads report about one request; it lives until the handle has closed.
struct Completion {
  Completion()
      : signalled(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        closed(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Completion() {
    if (signalled != nullptr)
      CloseHandle(signalled);
    if (closed != nullptr)
      CloseHandle(closed);
  }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  HANDLE signalled;
  HANDLE closed;
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                        DWORD information_length) {
  auto* completion = reinterpret_cast<Completion*>(context);
  if (completion == nullptr)
    return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      completion->error = ERROR_SUCCESS;
      SetEvent(completion->signalled);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      completion->error = ERROR_SUCCESS;
      completion->bytes = *static_cast<const DWORD*>(information);
      SetEvent(completion->signalled);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      completion->error = ERROR_SUCCESS;
      completion->bytes = information_length;
      SetEvent(completion->signalled);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      completion->error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
      SetEvent(completion->signalled);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      SetEvent(completion->closed);  // the last call for this handle
      break;
    default:
      break;
  }
}

// An internet handle that is closed when it goes out of scope.
class InternetHandle {
 public:
  InternetHandle(const WinHttp& api, HINTERNET handle) : api_(&api), handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr)
      api_->close_handle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const WinHttp* api_;
  HINTERNET handle_;
};

// One asynchronous request handle and its completions. Closing it cancels what is pending; the
// completion state is freed only once WinHTTP has said its last word about the handle.
class AsyncRequest {
 public:
  AsyncRequest(const WinHttp& api, HINTERNET handle)
      : api_(&api), handle_(handle), completion_(new Completion) {}
  ~AsyncRequest() {
    if (handle_ == nullptr) {
      delete completion_;
      return;
    }
    api_->close_handle(handle_);
    if (!attached_ || WaitForSingleObject(completion_->closed, kCloseWaitMs) == WAIT_OBJECT_0)
      delete completion_;
  }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  HINTERNET get() const { return handle_; }

  // Routes the handle's notifications to this object; false with the last error set.
  bool attach() {
    if (completion_->signalled == nullptr || completion_->closed == nullptr)
      return false;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(completion_);
    if (!api_->set_option(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)))
      return false;
    const auto previous = api_->set_status_callback(
        handle_, on_status, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
        0);
    if (previous == WINHTTP_INVALID_STATUS_CALLBACK)
      return false;
    attached_ = true;
    return true;
  }

  // Waits for the completion of the call just started until `deadline`; the error of the
  // operation, ERROR_WINHTTP_TIMEOUT once the time is up.
  DWORD wait(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A completion that came at once still counts as late once the time is up.
    if (left <= 0)
      return ERROR_WINHTTP_TIMEOUT;
    const DWORD ms = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
    if (WaitForSingleObject(completion_->signalled, ms) != WAIT_OBJECT_0)
      return ERROR_WINHTTP_TIMEOUT;
    return completion_->error;
  }

  DWORD bytes() const { return completion_->bytes; }

 private:
  const WinHttp* api_;
  HINTERNET handle_;
  Completion* completion_;
  bool attached_ = false;
};

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path_and_query;
};

std::expected<Target, std::string> crack(const WinHttp& api, const std::string& url) {
  // WinHTTP takes the path as C text: past a NUL it would ask for another address.
  if (url.find('\0') != std::string::npos)
    return std::unexpected(describe_error(api, ERROR_WINHTTP_INVALID_URL));
  const std::wstring wide_url = to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!api.crack_url(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
    return std::unexpected(describe_error(api, GetLastError()));
  if (parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::unexpected("only https addresses are allowed: " + url);
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path_and_query.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path_and_query.empty())
    target.path_and_query = L"/";
  return target;
}

std::optional<std::wstring> header_text(const WinHttp& api, HINTERNET request, DWORD query) {
  DWORD size = 0;
  api.query_headers(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                    WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
    return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!api.query_headers(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                         WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return text;
}

// The response's Content-Length, or 0 when it announces none.
std::uint64_t announced_length(const WinHttp& api, HINTERNET request) {
  const auto value = header_text(api, request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!value)
    return 0;
  const std::string text = from_wide(*value);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  return error == std::errc() && end == text.data() + text.size() ? length : 0;
}

// The fields resuming needs, from the final response.
ResponseFields response_fields(const WinHttp& api, HINTERNET request) {
  const auto field = [&](DWORD query) -> std::optional<std::string> {
    const auto value = header_text(api, request, query);
    return value ? std::optional(from_wide(*value)) : std::nullopt;
  };
  return {field(WINHTTP_QUERY_ETAG), field(WINHTTP_QUERY_LAST_MODIFIED), field(WINHTTP_QUERY_DATE),
          field(WINHTTP_QUERY_CONTENT_RANGE), field(WINHTTP_QUERY_RETRY_AFTER)};
}

// The request's own headers as WinHTTP takes them; a line break inside would add another.
std::expected<std::wstring, std::string> header_block(const std::vector<HeaderField>& headers) {
  std::string block;
  for (const HeaderField& header : headers) {
    const std::string line = header.name + ": " + header.value;
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return std::unexpected("the request header " + header.name + " holds a line break");
    block += line + "\r\n";
  }
  return to_wide(block);
}

bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(WinHttp api, HINTERNET session, const HttpClientOptions& options)
      : api_(api),
        session_(api_, session),
        time_limit_(options.request_time_limit),
        stall_limit_(options.stall_limit) {}

  std::expected<void, TransferError> get(const HttpRequest& request,
                                         ResponseReceiver& receiver) override {
    const auto headers = header_block(request.headers);
    if (!headers)
      return before_head(headers.error());
    const Limits limits{Clock::now() + time_limit_, request.body_limit};
    std::string current = request.url;
    for (int redirects = 0;; ++redirects) {
      auto hop = request_once(current, *headers, limits, receiver);
      if (!hop)
        return std::unexpected(hop.error());
      if (!*hop)
        return {};
      if (redirects == kMaxRedirects)
        return before_head("too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
      current = **hop;
    }
  }

 private:
  struct Limits {
    Clock::time_point head_deadline;  // also the body's, for a Total body limit
    BodyTimeLimit body;
  };

  // Until when the next wait for the body may last.
  Clock::time_point body_deadline(const Limits& limits) const {
    return limits.body == BodyTimeLimit::Total ? limits.head_deadline : Clock::now() + stall_limit_;
  }

  static std::unexpected<TransferError> before_head(std::string description) {
    return std::unexpected(TransferError{TransferStage::BeforeHead, std::move(description)});
  }

  // One request. The value is the next address when the answer is a redirect, else nothing
  // (the answer went to the receiver).
  std::expected<std::optional<std::string>, TransferError> request_once(
      const std::string& url, const std::wstring& headers, const Limits& limits,
      ResponseReceiver& receiver) {
    auto target = crack(api_, url);
    if (!target)
      return before_head(target.error());
    const InternetHandle connection(
        api_, api_.connect(session_.get(), target->host.c_str(), target->port, 0));
    if (!connection)
      return before_head(describe_error(api_, GetLastError()));
    AsyncRequest request(
        api_,
        api_.open_request(connection.get(), L"GET", target->path_and_query.c_str(), nullptr,
                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (request.get() == nullptr || !request.attach() || !refuse_own_redirects(request.get()) ||
        !lift_phase_timeouts(request.get()))
      return before_head(describe_error(api_, GetLastError()));

    if (const DWORD error = send_and_receive(request, headers, limits.head_deadline);
        error != ERROR_SUCCESS)
      return before_head(describe_error(api_, error));
    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!api_.query_headers(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                            WINHTTP_NO_HEADER_INDEX))
      return before_head(describe_error(api_, GetLastError()));
    if (is_redirect(status)) {
      if (const auto location = header_text(api_, request.get(), WINHTTP_QUERY_LOCATION))
        return redirect_target(url, from_wide(*location));
    }
    const ResponseHead head{static_cast<int>(status), announced_length(api_, request.get()),
                            response_fields(api_, request.get())};
    if (!receiver.accept_head(head))
      return std::nullopt;
    if (const DWORD error = read_body(request, head.announced_length, limits, receiver);
        error != ERROR_SUCCESS)
      return std::unexpected(TransferError{TransferStage::Body, describe_error(api_, error)});
    return std::nullopt;
  }

  bool refuse_own_redirects(HINTERNET request) {
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    return api_.set_option(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy)) &&
           api_.set_option(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
  }

  // WinHTTP's defaults (30 s to receive) would end a request that our limits still allow; no
  // phase may outlast them, and the waits enforce them.
  bool lift_phase_timeouts(HINTERNET request) {
    const long long longest = std::max(time_limit_.count(), stall_limit_.count());
    const int ms = static_cast<int>(std::min<long long>(longest, 0x7FFFFFFF));
    return api_.set_timeouts(request, ms, ms, ms, ms) != FALSE;
  }

  DWORD send_and_receive(AsyncRequest& request, const std::wstring& headers,
                         Clock::time_point deadline) {
    const wchar_t* header_text = headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str();
    if (!api_.send_request(request.get(), header_text, static_cast<DWORD>(headers.size()),
                           WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      return GetLastError();
    if (const DWORD error = request.wait(deadline); error != ERROR_SUCCESS)
      return error;
    if (!api_.receive_response(request.get(), nullptr))
      return GetLastError();
    return request.wait(deadline);
  }

  // WinHTTP ends a body whose connection closed early as if it were whole; the announced length
  // (0 for none) tells the difference, as libcurl does.
  DWORD read_body(AsyncRequest& request, std::uint64_t announced, const Limits& limits,
                  ResponseReceiver& receiver) {
    std::vector<char> buffer(kChunkLimit);
    std::uint64_t received = 0;
    const auto end_of_body = [&] {
      return received < announced ? ERROR_WINHTTP_CONNECTION_ERROR : ERROR_SUCCESS;
    };
    while (true) {
      if (!api_.query_data_available(request.get(), nullptr))
        return GetLastError();
      if (const DWORD error = request.wait(body_deadline(limits)); error != ERROR_SUCCESS)
        return error;
      if (request.bytes() == 0)
        return end_of_body();
      const DWORD wanted = std::min(request.bytes(), kChunkLimit);
      if (!api_.read_data(request.get(), buffer.data(), wanted, nullptr))
        return GetLastError();
      if (const DWORD error = request.wait(body_deadline(limits)); error != ERROR_SUCCESS)
        return error;
      if (request.bytes() == 0)
        return end_of_body();
      received += request.bytes();
      if (!receiver.receive_chunk(std::span<const char>(buffer.data(), request.bytes())))
        return ERROR_SUCCESS;
    }
  }

  WinHttp api_;
  InternetHandle session_;
  std::chrono::milliseconds time_limit_;
  std::chrono::milliseconds stall_limit_;
};

}  // namespace

// Certificates are the system's business here: a development CA is trusted by adding it to the
// user's root store, so `extra_ca_file` is not read.
std::expected<std::unique_ptr<HttpClient>, std::string> make_http_client(
    const HttpClientOptions& options) {
  auto api = load_winhttp();
  if (!api)
    return std::unexpected("winhttp.dll cannot be loaded (" + std::to_string(api.error()) + ")");
  // No agent name: the requests carry no headers of our own.
  HINTERNET session = api->open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session == nullptr)
    return std::unexpected(describe_error(*api, GetLastError()));
  return std::make_unique<WinHttpClient>(*api, session, options);
}

}  // namespace korvalis::install
