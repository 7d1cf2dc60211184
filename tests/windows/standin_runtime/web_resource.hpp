// Resource requests and responses as the shell sees them in its WebResourceRequested handler.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/windows/standin_runtime/events.hpp"

namespace korvalis::standin {

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Walks a snapshot of headers, optionally only those of one name.
class HeaderIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator,
                                              ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  // Takes the list by value and owns it, so the iterator does not depend on the lifetime of the
  // collection it came from.
  explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}

  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override {
    return put_bool(has_current, position_ < headers_.size());
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override;

 private:
  HeaderList headers_;
  // Index of the current header. It starts on the first one, so a caller reads before its first
  // MoveNext; a value equal to the list's size means the end, which is also the initial state of
  // an empty list.
  std::size_t position_ = 0;
};

// Header names compare without regard to case, as in HTTP.
bool same_header_name(std::wstring_view a, std::wstring_view b);
std::optional<std::wstring> find_header(const HeaderList& headers, std::wstring_view name);
// A null `only_name` selects the whole list, which is how both GetIterator methods below use it.
// On success the caller owns a reference to the new iterator and must release it.
HRESULT iterate_headers(const HeaderList& headers, LPCWSTR only_name,
                        ICoreWebView2HttpHeadersCollectionIterator** out);

// Holds at most one entry for a name, compared without case: SetHeader is the one method that
// adds, and it removes the old entry first. A new method that adds to the list has to keep to
// this.
class RequestHeaders final
    : public ComObject<ICoreWebView2HttpRequestHeaders, ICoreWebView2HttpRequestHeaders> {
 public:
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  // Since names are unique here, a named query walks one header or none.
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                       ICoreWebView2HttpHeadersCollectionIterator** out) override {
    return iterate_headers(headers_, name, out);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    return put_bool(value, find_header(headers_, name).has_value());
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    return iterate_headers(headers_, nullptr, out);
  }

 private:
  HeaderList headers_;
};

// Can only grow, and may hold the same name several times. GetHeader then answers with the first
// entry, while GetHeaders walks them all in the order they were appended.
class ResponseHeaders final
    : public ComObject<ICoreWebView2HttpResponseHeaders, ICoreWebView2HttpResponseHeaders> {
 public:
  // Refers to the live list rather than a snapshot: later appends show through it and may
  // invalidate iterators and references to its entries.
  const HeaderList& list() const { return headers_; }

  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    return put_bool(value, find_header(headers_, name).has_value());
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                       ICoreWebView2HttpHeadersCollectionIterator** out) override {
    return iterate_headers(headers_, name, out);
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    return iterate_headers(headers_, nullptr, out);
  }

 private:
  HeaderList headers_;
};

// The request handed to the shell's handlers. Its strings are its own copies, and its headers
// object exists from construction on, so it can be filled before the event is raised.
class WebResourceRequest final
    : public ComObject<ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
 public:
  WebResourceRequest(std::wstring uri, std::wstring method)
      : uri_(std::move(uri)), method_(std::move(method)), headers_(make_com<RequestHeaders>()) {}

  // Direct access for the code that builds the request: WebView::serve_browser_request copies the
  // browser's headers in through it, without a COM reference to release.
  RequestHeaders& headers() { return *headers_.get(); }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return co_string(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
  // No content is set at construction, so there is none to hand out until put_Content is called.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    return content_.copy_to(content);
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    return hand_out(headers_, headers);
  }

 private:
  std::wstring uri_;
  std::wstring method_;
  ComRef<IStream> content_;
  ComRef<RequestHeaders> headers_;
};

// A response built from the parts the shell supplies. The header text is parsed once, in the
// constructor; afterwards headers change through the object behind get_Headers, and
// describe_response sees such changes because it reads through the same interface.
class WebResourceResponse final
    : public ComObject<ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
 public:
  // `headers` in the SDK's form: "Name: value" lines separated by CRLF.
  WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring_view headers);

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    return content_.copy_to(content);
  }
  // Keeps a reference to the stream, not a copy of its bytes, so what the shell does to the stream
  // before the response is read affects the body.
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    return hand_out(headers_, headers);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return co_string(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

 private:
  ComRef<IStream> content_;
  int status_;
  std::wstring reason_;
  ComRef<ResponseHeaders> headers_;
};

// Carries one request to the handlers and their response back. WebView raises the event with it
// and reads response() in after_handlers, since a handler may take a deferral and call
// put_Response later.
class WebResourceRequestedArgs final
    : public Deferrable<ComObject<ICoreWebView2WebResourceRequestedEventArgs,
                                  ICoreWebView2WebResourceRequestedEventArgs>> {
 public:
  WebResourceRequestedArgs(ComRef<WebResourceRequest> request,
                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(std::move(request)), context_(context) {}

  // Empty until a handler calls put_Response; WebView takes that to mean the shell left the
  // request alone.
  const ComRef<ICoreWebView2WebResourceResponse>& response() const { return response_; }

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(request_, request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return response_.copy_to(response);
  }
  // With several handlers, the last response set is the one WebView uses.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    return put_value(context, context_);
  }

 private:
  ComRef<WebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  // Held by its interface rather than as WebResourceResponse, because the object may be the
  // shell's own implementation.
  ComRef<ICoreWebView2WebResourceResponse> response_;
};

// The context of a request from its kind in lower case ("document", "script", "xhr", ...), as
// the tests and the browser name it.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& name);

// The response as the page would receive it, read from any implementation of the interface
// (the shell could hand over an object of its own).
nlohmann::json describe_response(ICoreWebView2WebResourceResponse* response);

}  // namespace korvalis::standin
