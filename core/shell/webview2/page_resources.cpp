// Serves the embedded page files under the private origin with the content type of their
// extension; anything else is 404.
#include <string>

#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/webview2_app.hpp"

namespace korvalis::shell::webview2 {
namespace {

// "/assets/app.js" from "https://korvalis.invalid/assets/app.js?v=1#top"; empty when the
// address is not on the origin.
std::string page_path(const std::wstring& uri) {
  const std::wstring origin(kPageOrigin);
  // The comparison comes first: once it matches, the address is at least as long as the origin, so
  // the index below stays in range. The slash check refuses a longer host name that merely begins
  // with the origin.
  if (uri.compare(0, origin.size(), origin) != 0 || uri.size() == origin.size() ||
      uri[origin.size()] != L'/') {
    return {};
  }
  std::wstring path = uri.substr(origin.size());
  // Cuts at whichever of ? and # comes first. With neither, find_first_of gives npos and the whole
  // path stays.
  path = path.substr(0, path.find_first_of(L"?#"));
  return platform::win32::from_wide(path);
}

Com<IStream> memory_stream(const std::string& bytes) {
  Com<IStream> stream;
  // TRUE lets the stream free its memory with its last reference, so no caller has to.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())))
    return {};
  ULONG written = 0;
  if (!bytes.empty() &&
      FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written))) {
    return {};
  }
  // Writing leaves the position at the end; without this rewind the reader would find no bytes.
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  return stream;
}

}  // namespace

// Turns the request's address into an asset path, unpacks the asset and answers from memory. A
// return without put_Response leaves the request to the runtime's own handling.
void WebView2App::serve_page_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri)))
    return;
  const PageAsset* asset = find_asset(context_.assets, page_path(take_string(uri)));
  std::string body;
  // The answer starts as a 404 with an empty body, and only a found asset changes it.
  int status = 404;
  const wchar_t* reason = L"Not Found";
  std::wstring headers = L"Content-Type: text/plain";
  if (asset != nullptr) {
    if (auto data = decompress_asset(*asset)) {
      body = std::move(*data);
      status = 200;
      reason = L"OK";
      headers = L"Content-Type: " + platform::win32::to_wide(asset->mime_type);
    } else {
      // The asset exists but did not unpack, which 500 keeps apart from an unknown path.
      status = 500;
      reason = L"Internal Server Error";
    }
  }
  // An empty body still gives a valid stream, so 404 and 500 are sent too; a null one means the
  // stream could not be made.
  const Com<IStream> content = memory_stream(body);
  Com<ICoreWebView2WebResourceResponse> response;
  if (content && SUCCEEDED(environment_->CreateWebResourceResponse(
                     content.get(), status, reason, headers.c_str(), response.put()))) {
    args->put_Response(response.get());
  }
}

}  // namespace korvalis::shell::webview2
