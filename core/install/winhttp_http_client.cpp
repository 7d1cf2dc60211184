// The HTTP client on WinHTTP: the user's proxy settings and the system's TLS, https only, one
// total time limit per request. winhttp.dll is loaded from the system folder by hand.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include "core/install/http_client.hpp"
#include "core/platform/win32/system_library.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::install {
namespace {

using Clock = std::chrono::steady_clock;
using platform::win32::from_wide;
using platform::win32::to_wide;

constexpr DWORD kMaxRedirects = 10;
constexpr DWORD kChunkLimit = 64 * 1024;

// The functions we use, looked up once per client.
struct WinHttp {
  HMODULE module = nullptr;
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpCloseHandle) close_handle = nullptr;
  decltype(&::WinHttpCrackUrl) crack_url = nullptr;
  decltype(&::WinHttpConnect) connect = nullptr;
  decltype(&::WinHttpOpenRequest) open_request = nullptr;
  decltype(&::WinHttpSetOption) set_option = nullptr;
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
  std::array<wchar_t, 512> buffer{};
  const bool winhttp_range = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
  DWORD length =
      FormatMessageW((winhttp_range ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM) |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     winhttp_range ? api.module : nullptr, code, 0, buffer.data(),
                     static_cast<DWORD>(buffer.size()), nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ' || buffer[length - 1] == L'.'))
    --length;
  const std::string number = std::to_string(code);
  if (length == 0)
    return "WinHTTP error " + number;
  return from_wide(std::wstring_view(buffer.data(), length)) + " (" + number + ")";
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

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path_and_query;
};

std::expected<Target, std::string> crack(const WinHttp& api, const std::string& url) {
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

// The response's Content-Length, or 0 when it announces none.
std::uint64_t announced_length(const WinHttp& api, HINTERNET request) {
  std::array<wchar_t, 32> buffer{};
  DWORD size = sizeof(buffer);
  if (!api.query_headers(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                         buffer.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  const std::string text = from_wide(std::wstring_view(buffer.data(), size / sizeof(wchar_t)));
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  return error == std::errc() && end == text.data() + text.size() ? length : 0;
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(WinHttp api, HINTERNET session, std::chrono::milliseconds time_limit)
      : api_(api), session_(api_, session), time_limit_(time_limit) {}

  std::expected<void, TransferError> get(const std::string& url,
                                         ResponseReceiver& receiver) override {
    const Clock::time_point deadline = Clock::now() + time_limit_;
    bool head_taken = false;
    auto fail = [&](const std::string& description) {
      return std::unexpected(
          TransferError{head_taken ? TransferStage::Body : TransferStage::BeforeHead, description});
    };
    auto fail_last = [&]() { return fail(describe_error(api_, GetLastError())); };

    auto target = crack(api_, url);
    if (!target)
      return fail(target.error());
    InternetHandle connection(api_,
                              api_.connect(session_.get(), target->host.c_str(), target->port, 0));
    if (!connection)
      return fail_last();
    InternetHandle request(
        api_,
        api_.open_request(connection.get(), L"GET", target->path_and_query.c_str(), nullptr,
                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request)
      return fail_last();
    DWORD redirects = kMaxRedirects;
    api_.set_option(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                    sizeof(redirects));

    // Each blocking step may take only what is left of the request's time.
    auto limit_next_step = [&]() -> bool {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        SetLastError(ERROR_WINHTTP_TIMEOUT);
        return false;
      }
      const int ms = static_cast<int>(std::min<long long>(left, 0x7FFFFFFF));
      return api_.set_timeouts(request.get(), ms, ms, ms, ms) != FALSE;
    };

    if (!limit_next_step() ||
        !api_.send_request(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                           0, 0, 0) ||
        !limit_next_step() || !api_.receive_response(request.get(), nullptr))
      return fail_last();

    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!api_.query_headers(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                            WINHTTP_NO_HEADER_INDEX))
      return fail_last();
    head_taken = true;
    if (!receiver.accept_head({static_cast<int>(status), announced_length(api_, request.get())}))
      return {};

    std::vector<char> buffer;
    while (true) {
      DWORD available = 0;
      if (!limit_next_step() || !api_.query_data_available(request.get(), &available))
        return fail_last();
      if (available == 0)
        return {};
      buffer.resize(std::min(available, kChunkLimit));
      DWORD read = 0;
      if (!limit_next_step() ||
          !api_.read_data(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read))
        return fail_last();
      if (read == 0)
        return {};
      receiver.receive_chunk(std::span<const char>(buffer.data(), read));
    }
  }

 private:
  WinHttp api_;
  InternetHandle session_;
  std::chrono::milliseconds time_limit_;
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
                                WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr)
    return std::unexpected(describe_error(*api, GetLastError()));
  return std::make_unique<WinHttpClient>(*api, session, options.request_time_limit);
}

}  // namespace korvalis::install
