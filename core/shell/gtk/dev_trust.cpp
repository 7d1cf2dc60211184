// Development builds only: lets the page reach a loopback feedback service whose throwaway
// certificate is named by KORVALIS_PAGE_SERVER_CERT. That one certificate is accepted for the
// feedback host only; every other certificate is still verified by the system.
#include <iostream>
#include <memory>

#include "core/platform/environment.hpp"
#include "core/shell/gtk/gtk_app.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis::shell {

void trust_dev_certificate(WebKitWebContext* context, const std::string& feedback_url) {
  if constexpr (build::kDevOverrides) {
    const auto file = platform::environment_variable("KORVALIS_PAGE_SERVER_CERT");
    if (!file || file->empty())
      return;
    const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(feedback_url.c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(file->c_str(), &error);
    if (certificate == nullptr || !uri || g_uri_get_host(uri.get()) == nullptr) {
      std::cerr << "KORVALIS_PAGE_SERVER_CERT: "
                << (error != nullptr ? error->message : "no feedback host") << std::endl;
      g_clear_error(&error);
      if (certificate != nullptr)
        g_object_unref(certificate);
      return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate,
                                                      g_uri_get_host(uri.get()));
    g_object_unref(certificate);
  } else {
    (void)context;
    (void)feedback_url;
  }
}

}  // namespace korvalis::shell
