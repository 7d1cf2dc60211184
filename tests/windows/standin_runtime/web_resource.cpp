// Resource requests and responses: headers kept in order, the body read back whole.
#include "tests/windows/standin_runtime/web_resource.hpp"

#include <array>
#include <cwctype>

namespace korvalis::standin {

// Lengths are compared first, which keeps b[i] in range in the loop. Characters are then lowered
// one by one, so "Content-Type" equals "content-type", while "Accept" and "Accept-Language" differ
// at once.
bool same_header_name(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i]))
      return false;
  }
  return true;
}

// A linear search in list order, so with duplicate names the first one wins. The value is returned
// as a copy and stays good when the list changes later; nullopt means absent, which differs from a
// header with an empty value.
std::optional<std::wstring> find_header(const HeaderList& headers, std::wstring_view name) {
  for (const auto& [key, value] : headers) {
    if (same_header_name(key, name))
      return value;
  }
  return std::nullopt;
}

HRESULT iterate_headers(const HeaderList& headers, LPCWSTR only_name,
                        ICoreWebView2HttpHeadersCollectionIterator** out) {
  // The matching headers are copied, so the iterator does not notice later changes to the
  // collection. A name that matches nothing still gives an iterator, just an empty one, rather
  // than an error.
  HeaderList chosen;
  for (const auto& header : headers) {
    if (only_name == nullptr || same_header_name(header.first, only_name))
      chosen.push_back(header);
  }
  return hand_out(make_com<HeaderIterator>(std::move(chosen)), out);
}

HRESULT HeaderIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value) {
  if (name == nullptr || value == nullptr)
    return E_POINTER;
  if (position_ >= headers_.size())
    return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
  // Both strings are fresh allocations that the caller frees with CoTaskMemFree, as
  // describe_response does.
  const HRESULT named = co_string(headers_[position_].first, name);
  if (FAILED(named))
    return named;
  return co_string(headers_[position_].second, value);
}

HRESULT HeaderIterator::MoveNext(BOOL* has_next) {
  // The position stops at the size of the list, so extra calls are harmless. With two headers the
  // first call goes to 1 and reports TRUE, the second goes to 2 and reports FALSE, and further
  // calls stay at 2.
  if (position_ < headers_.size())
    ++position_;
  return put_bool(has_next, position_ < headers_.size());
}

HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  if (name == nullptr)
    return E_INVALIDARG;
  const auto found = find_header(headers_, name);
  if (!found)
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return co_string(*found, value);
}

HRESULT RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  if (name == nullptr || value == nullptr)
    return E_INVALIDARG;
  // Removing first makes this a replacement whatever the case of the old name. The header moves to
  // the end of the list, even if it stood earlier.
  RemoveHeader(name);
  headers_.emplace_back(name, value);
  return S_OK;
}

HRESULT RequestHeaders::RemoveHeader(LPCWSTR name) {
  if (name == nullptr)
    return E_INVALIDARG;
  std::erase_if(headers_, [&](const auto& header) { return same_header_name(header.first, name); });
  return S_OK;
}

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  if (name == nullptr || value == nullptr)
    return E_INVALIDARG;
  // Unlike SetHeader on a request, this keeps earlier entries of the same name, because a response
  // may repeat a header such as Set-Cookie.
  headers_.emplace_back(name, value);
  return S_OK;
}

HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  if (name == nullptr)
    return E_INVALIDARG;
  const auto found = find_header(headers_, name);
  if (!found)
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return co_string(*found, value);
}

HRESULT WebResourceRequest::put_Uri(LPCWSTR uri) {
  if (uri == nullptr)
    return E_INVALIDARG;
  uri_ = uri;
  return S_OK;
}

HRESULT WebResourceRequest::put_Method(LPCWSTR method) {
  if (method == nullptr)
    return E_INVALIDARG;
  method_ = method;
  return S_OK;
}

namespace {

std::wstring_view trim(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t'))
    text.remove_prefix(1);
  // The carriage return is stripped at the back because the constructor below splits lines at the
  // line feed alone. The result is still a view into the caller's text.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

WebResourceResponse::WebResourceResponse(IStream* content, int status, std::wstring reason,
                                         std::wstring_view headers)
    : content_(content),
      status_(status),
      reason_(std::move(reason)),
      headers_(make_com<ResponseHeaders>()) {
  // Takes one line per turn. "A: 1\r\nB: 2" first gives "A: 1\r" and leaves "B: 2"; the second
  // turn finds no line feed, takes the rest and empties the view, which ends the loop.
  while (!headers.empty()) {
    const std::size_t end = headers.find(L'\n');
    const std::wstring_view line = headers.substr(0, end);
    headers = end == std::wstring_view::npos ? std::wstring_view() : headers.substr(end + 1);
    const std::size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos)
      continue;
    // AppendHeader expects terminated strings and a view has no terminator, hence the temporary
    // wstrings, which live until the call returns.
    headers_->AppendHeader(std::wstring(trim(line.substr(0, colon))).c_str(),
                           std::wstring(trim(line.substr(colon + 1))).c_str());
  }
}

HRESULT WebResourceResponse::get_StatusCode(int* status) {
  if (status == nullptr)
    return E_POINTER;
  *status = status_;
  return S_OK;
}

HRESULT WebResourceResponse::put_StatusCode(int status) {
  status_ = status;
  return S_OK;
}

HRESULT WebResourceResponse::put_ReasonPhrase(LPCWSTR reason) {
  if (reason == nullptr)
    return E_INVALIDARG;
  reason_ = reason;
  return S_OK;
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& name) {
  static constexpr std::pair<const char*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> kContexts[] = {
      {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
      {"font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"xhr", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
  };
  for (const auto& [known, context] : kContexts) {
    if (name == known)
      return context;
  }
  // An unknown kind is no error; such a request matches filters for OTHER or for ALL.
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

namespace {

std::string read_stream(IStream* stream) {
  std::string body;
  if (stream == nullptr)
    return body;
  // The runtime reads from where the stream stands; a shell that leaves it at the end sends
  // nothing, and the test sees that.
  std::array<char, 16 * 1024> buffer{};
  while (true) {
    // Reset on each turn, so a Read that fails without setting the count adds no stale bytes.
    ULONG read = 0;
    const HRESULT result = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    // Appended before the result is checked, so bytes delivered along with a failure are kept. The
    // loop ends at a failure or at a read of zero bytes; a short read merely leads to another
    // turn.
    body.append(buffer.data(), read);
    if (FAILED(result) || read == 0)
      break;
  }
  return body;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  // The unsigned type matters: a signed char of 0x80 or more would be negative and index outside
  // the table. 0xAF becomes 10 and 15, hence "af".
  for (const unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

}  // namespace

// Needs a non-null response and leaves its reference with the caller. Reading the body moves the
// content stream's position, and nothing here moves it back.
nlohmann::json describe_response(ICoreWebView2WebResourceResponse* response) {
  nlohmann::json described;
  int status = 0;
  response->get_StatusCode(&status);
  described["status"] = status;
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason))) {
    described["reason"] = utf8(reason);
    CoTaskMemFree(reason);
  }
  // Set up front so the key exists even without headers. Each entry is a [name, value] pair, which
  // preserves order and duplicates where a JSON object would not.
  described["headers"] = nlohmann::json::array();
  ICoreWebView2HttpResponseHeaders* headers = nullptr;
  ICoreWebView2HttpHeadersCollectionIterator* iterator = nullptr;
  if (SUCCEEDED(response->get_Headers(&headers)) && headers != nullptr &&
      SUCCEEDED(headers->GetIterator(&iterator)) && iterator != nullptr) {
    BOOL has = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
        described["headers"].push_back({utf8(name), utf8(value)});
        CoTaskMemFree(name);
        CoTaskMemFree(value);
      }
      // Advances even when the header could not be read; otherwise the loop would stay on it for
      // ever. The loop condition asks again whether a header is left.
      iterator->MoveNext(&has);
    }
  }
  if (iterator != nullptr)
    iterator->Release();
  if (headers != nullptr)
    headers->Release();
  IStream* content = nullptr;
  response->get_Content(&content);
  // Hex, because a body may hold arbitrary bytes and a JSON string has to be valid UTF-8. Missing
  // content gives an empty string.
  described["body_hex"] = hex(read_stream(content));
  if (content != nullptr)
    content->Release();
  return described;
}

}  // namespace korvalis::standin
