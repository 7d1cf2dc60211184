// The shell on GTK 3 and WebKitGTK: the builder, the window "main" and the run loop.
#include <gdk/gdkx.h>

#include <iostream>

#include "core/platform/environment.hpp"
#include "core/platform/process_end.hpp"
#include "core/shell/gtk/gtk_app.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis::shell {
namespace {

// Keeps the press in root coordinates with its time, because the move-drag starts later, when the
// page's "drag" message reaches start_drag. Any button is recorded here; start_drag checks that it
// was button 1.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& pointer = static_cast<GtkApp*>(data)->pointer();
  // GTK reports a double click with an extra event of another type, which must not overwrite the
  // press.
  if (event->type == GDK_BUTTON_PRESS) {
    pointer = {true, static_cast<int>(event->button), static_cast<int>(event->x_root),
               static_cast<int>(event->y_root), event->time};
  }
  // FALSE passes the event on, so the page still gets its click.
  return FALSE;
}

// Clears only `down`, which is enough for start_drag to ignore a drag message that arrives after
// the button went up.
gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<GtkApp*>(data)->pointer().down = false;
  return FALSE;
}

// A dev build can print the X window id, so that tests can drive this very window.
void announce_window_id(GtkWidget* window) {
  if constexpr (build::kDevOverrides) {
    if (platform::environment_variable("KORVALIS_PRINT_WINDOW_ID") != "1")
      return;
    // The native window is null until the widget is realized, and on Wayland it is not an X11
    // window; in both cases nothing is printed.
    GdkWindow* native = gtk_widget_get_window(window);
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
      std::cout << "window-id: " << gdk_x11_window_get_xid(native) << std::endl;
    }
  }
}

}  // namespace

// The services and the context are kept by reference and must outlive this object; the platform
// values are copied.
GtkApp::GtkApp(const ShellBuilder::Services& services, const AppContext& context,
               const BridgePlatform& platform)
    : services_(services), context_(context), platform_(platform) {}

// The page scheme, the dev certificate and the bridge are set up before the view exists, so they
// are in place when create_main_window loads the first page.
WebKitWebView* GtkApp::create_web_view() {
  WebKitWebContext* web_context = webkit_web_context_new();
  register_page_scheme(web_context, context_);
  trust_dev_certificate(web_context, platform_.feedback_url);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_bridge(manager, *this, platform_);
  // Both properties can be set only during construction, hence g_object_new. The view takes its
  // own references, so the two local ones are released below.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  g_object_unref(web_context);
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &transparent);
  install_link_policy(view, services_.opener);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  return view;
}

void GtkApp::create_main_window() {
  const WindowConfig& config = context_.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, std::string(config.title).c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry limits{};
  // The configured size is also the smallest one the user can shrink the window to.
  limits.min_width = config.width;
  limits.min_height = config.height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  if (config.centered)
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (config.transparent) {
    // The visual must be chosen before the window is realized. A screen without an alpha channel
    // returns null, and the window keeps its default visual.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    // Stops GTK from painting the theme's background behind the transparent view.
    gtk_widget_set_app_paintable(window, TRUE);
  }
  // Closed by the user or the window manager: the process ends before the window, the view
  // or this object is torn down, whatever task is running.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<GtkApp*>(data)->exit_process(0);
                   }),
                   this);
  // A window destroyed without a delete-event ends the loop instead, and run() returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  view_ = create_web_view();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  const std::string start =
      std::string(kPageScheme) + "://" + kPageHost + "/" + std::string(config.start_page);
  webkit_web_view_load_uri(view_, start.c_str());
  if (config.visible) {
    gtk_widget_show_all(window);
    if (config.focused)
      gtk_window_present(window_);
  }
  // Comes after the window is shown, since showing it creates the native window whose id is
  // printed.
  announce_window_id(window);
  start_test_probe(view_);
}

// May be called from any thread: the mutex guards both the queue and the flag. Three events
// emitted before the loop gets to the wake-up leave in one script, in their order.
void GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(events_mutex_);
  pending_events_.emplace_back(std::string(event), payload);
  // A wake-up is already on its way and will take this event along.
  if (delivery_scheduled_)
    return;
  delivery_scheduled_ = true;
  // WebKit is touched on the main thread only; one wake-up delivers the whole batch.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->deliver_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkApp::deliver_events() {
  EventBatch batch;
  {
    std::lock_guard lock(events_mutex_);
    // The lock covers only the swap, so emitters never wait for WebKit. The flag is cleared under
    // the same lock: an event queued later schedules a new wake-up and is not stranded.
    batch.swap(pending_events_);
    delivery_scheduled_ = false;
  }
  // The batch has already left the queue, so events delivered before the view exists are dropped.
  if (view_ == nullptr || batch.empty())
    return;
  // The batch travels as one JSON string literal; the page parses it and evaluates nothing.
  const std::string literal =
      nlohmann::json(event_batch_text(std::move(batch))).dump(-1, ' ', true);
  // The "?." makes the call do nothing on a page that has not defined the function.
  const std::string script = "window.__KORVALIS_DELIVER__?.(" + literal + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool GtkApp::minimize_main_window() {
  if (window_ == nullptr)
    return false;
  gtk_window_iconify(window_);
  return true;
}

void GtkApp::exit_process(int code) {
  // Written first, because nothing after end_process_now runs.
  services_.write_log("exit code " + std::to_string(code));
  platform::end_process_now(code);
}

// Hands out the GdkWindow, not an X window id. GTK keeps ownership, so the caller must not release
// it. A window that was never shown gives an error.
std::expected<void*, std::string> GtkApp::native_window(std::string_view label) {
  if (label != context_.window.label || window_ == nullptr) {
    return std::unexpected("no window labelled " + std::string(label));
  }
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native == nullptr)
    return std::unexpected(std::string("the window has no native handle"));
  return static_cast<void*>(native);
}

// Release builds report the runtime as present without a test; a dev build can pretend that it is
// missing.
bool web_view_runtime_present() {
  if constexpr (build::kDevOverrides)
    return platform::environment_variable("KORVALIS_NO_WEB_VIEW") != "1";
  return true;
}

std::expected<int, std::string> ShellBuilder::run(const AppContext& context,
                                                  const BridgePlatform& platform) {
  // Unlike gtk_init, this returns on failure, so the caller can report the missing display.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display"));
  }
  services_->write_log("web view: WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                       std::to_string(webkit_get_minor_version()) + "." +
                       std::to_string(webkit_get_micro_version()));
  // Lives on this stack frame until gtk_main returns; the idle callbacks and signal handlers hold
  // its address.
  GtkApp app(*services_, context, platform);
  // The window is made once the loop runs, then the setup step sees it. A failing setup step
  // is fatal and says only what failed.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto& app = *static_cast<GtkApp*>(data);
        app.create_main_window();
        if (app.services().setup) {
          // Setup runs after create_main_window, so it can already use the window. Its failure
          // ends the process with code 101 and run() does not return.
          if (auto done = app.services().setup(app); !done) {
            std::cerr << done.error() << std::endl;
            app.exit_process(101);
          }
        }
        return G_SOURCE_REMOVE;
      },
      &app, nullptr);
  gtk_main();
  return 0;
}

}  // namespace korvalis::shell
