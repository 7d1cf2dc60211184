// Serves the embedded page files under app://main/ with the content type of their extension.
#include <memory>
#include <string>

#include "core/shell/gtk/gtk_app.hpp"

namespace korvalis::shell {
namespace {

// Answers with an empty body of length 0, so the page sees a proper HTTP status and not a failed
// load. The request takes its own references, so the local ones are released at the end.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void serve_asset(WebKitURISchemeRequest* request, const PageAsset& asset) {
  auto data = decompress_asset(asset);
  if (!data) {
    finish_with_status(request, 500, "Internal Server Error");
    return;
  }
  // WebKit may read the body after this function has returned, so the text moves to the heap and
  // GBytes deletes it when the last reference goes. The data is not copied again on the way to the
  // stream.
  auto* owned = new std::string(std::move(*data));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string mime_type(asset.mime_type);
  webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
  // The page's own fetches see the type too, not only the loader.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime_type.c_str());
  // The response takes ownership of the headers, so unlike the stream and the bytes they are not
  // released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const AppContext*>(data);
  // An address that does not parse leaves this null, and the host check below then answers 404
  // before the path is read.
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr),
      &g_uri_unref);
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  if (host == nullptr || std::string_view(host) != kPageHost) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  const PageAsset* asset = find_asset(context.assets, g_uri_get_path(uri.get()));
  if (asset == nullptr) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  serve_asset(request, *asset);
}

}  // namespace

// The context is passed on as a bare pointer with no destroy callback, so it must outlive every
// request made through this web context. The const is cast away only to fit gpointer;
// on_page_request puts it back.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& app_context) {
  webkit_web_context_register_uri_scheme(web_context, kPageScheme, on_page_request,
                                         const_cast<AppContext*>(&app_context), nullptr);
  // Secure, so that the page's https requests are not mixed content; CORS-enabled, so that its
  // module scripts load.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace korvalis::shell
