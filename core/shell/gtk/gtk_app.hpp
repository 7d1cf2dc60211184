// The GTK application behind the shell interface: the window "main", its web view and the bridge.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/shell/page_calls.hpp"

namespace korvalis::shell {

// Where the last primary button press on the web view happened, for a native move-drag.
struct PointerPress {
  bool down = false;
  int button = 0;
  int x_root = 0;
  int y_root = 0;
  guint32 time = 0;
};

class GtkApp final : public ShellApp {
 public:
  GtkApp(const ShellBuilder::Services& services, const AppContext& context,
         const BridgePlatform& platform);

  // Creates the window with the page; called once the loop runs.
  void create_main_window();

  void emit(std::string_view event, const nlohmann::json& payload) override;
  bool minimize_main_window() override;
  [[noreturn]] void exit_process(int code) override;
  std::expected<void*, std::string> native_window(std::string_view label) override;

  const ShellBuilder::Services& services() const { return services_; }
  const AppContext& context() const { return context_; }
  GtkWindow* window() const { return window_; }
  PointerPress& pointer() { return pointer_; }

  // Sends every queued event to the page in one script evaluation.
  void deliver_events();

 private:
  WebKitWebView* create_web_view();

  const ShellBuilder::Services& services_;
  const AppContext& context_;
  BridgePlatform platform_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PointerPress pointer_;

  std::mutex events_mutex_;
  EventBatch pending_events_;
  bool delivery_scheduled_ = false;
};

// Pieces of the web view, each in its own file.
void register_page_scheme(WebKitWebContext* context, const AppContext& app_context);
void install_bridge(WebKitUserContentManager* manager, GtkApp& app, const BridgePlatform& platform);
void install_link_policy(WebKitWebView* view, const OpenerOptions& options);
// Dev builds with KORVALIS_PROBE_SOCKET set: evaluate page expressions for end-to-end tests.
void start_test_probe(WebKitWebView* view);
// Dev builds with KORVALIS_PAGE_SERVER_CERT set: accept that certificate for the feedback host.
void trust_dev_certificate(WebKitWebContext* context, const std::string& feedback_url);

inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageHost = "main";

}  // namespace korvalis::shell
