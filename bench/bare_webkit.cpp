// The baseline for the shell: a bare GTK window with a WebKitWebView and nothing of ours but the
// page's own bridge script and a reply handler. "startup" shows the installer's embedded page
// (with a probe socket like the dev build's); "events" sends the benchmark page its bursts either
// one script call per event or all in one call. Needs a display (xvfb-run).
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/page_assets.hpp"

namespace {

using nlohmann::json;

// Shows one page in a plain WebKitWebView and serves its files from memory under the "app" scheme.
// The page's calls arrive as JSON in on_message and go back through answer. A burst builds its
// events on a worker thread, which leaves all WebKit work to closures queued on the main loop. In
// startup mode a Unix socket also takes page expressions and returns their values. In events mode
// the page's report ends the loop and main prints it. The Bare object in main is shared by address
// with these callbacks, so it has to outlive the loop and any running burst.
enum class Delivery { PerEvent, OneCall };

struct Bare {
  WebKitWebView* view = nullptr;
  // Keys are URI paths with their leading slash, such as "/index.html". The bytes are served
  // without a copy, so the map must stay unchanged once the page starts loading.
  std::map<std::string, std::pair<std::string, std::string>> files;  // path: mime, bytes
  // events mode
  Delivery delivery = Delivery::PerEvent;
  // Progress events per burst; the closing "install_status" event comes on top, so a count of 3
  // delivers four events.
  int count = 0;
  int rounds = 0;
  // Stays null until the page sends its "report" command; main takes null to mean that no report
  // came.
  json report;
};

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const std::string& path) {
  std::ifstream input(path, std::ios::binary);
  std::stringstream text;
  text << input.rdbuf();
  return text.str();
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& bare = *static_cast<Bare*>(data);
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr),
      &g_uri_unref);
  const auto found = uri ? bare.files.find(g_uri_get_path(uri.get())) : bare.files.end();
  if (found == bare.files.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto& [mime, bytes] = found->second;
  // Wraps the bytes of the map without copying them, which is why the entry must outlive the
  // response. The stream holds its own reference to the wrapper, so both can be released below.
  GBytes* body = g_bytes_new_static(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()),
                                   mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(body);
}

// --- the reply handler behind the page's bridge script ---

struct Reply {
  // A Reply owns one reference to each pointer. Copying the struct takes no further ones, so
  // exactly one copy may be passed to answer.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Sends the envelope as JSON text in a JavaScript string, for example {"ok":null}, and then drops
// the references taken in on_message. Must run on the main loop's thread, and the target must not
// be used afterwards.
void answer(Reply target, const json& envelope) {
  JSCValue* value = jsc_value_new_string(target.context, envelope.dump().c_str());
  webkit_script_message_reply_return_value(target.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(target.reply);
  g_object_unref(target.context);
}

// Runs `work` on the main loop; the per-event baseline's one wake-up per event.
void on_main(std::function<void()> work) {
  // May be called from a worker thread, as GLib lets any thread add a source. All closures get the
  // same priority, so they run in the order in which they were queued; burst relies on this.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Makes the closure run once; removing the source then calls the function below that
        // deletes it.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Dumps twice: first the batch to JSON text, then that text to a quoted, escaped literal. The page
// function therefore gets a string to parse, such as "[[\"install_progress\",3]]". The ?. turns
// the call into nothing while the function is not defined.
std::string deliver_script(const json& batch) {
  return "window.__KORVALIS_DELIVER__?.(" + json(batch.dump()).dump() + ");";
}

// Starts the script and does not wait for it. With no callback, its result and any script error
// are dropped.
void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Queues one script call that hands `batch` to the page's bridge.
void deliver_later(WebKitWebView* view, const json& batch) {
  // The script text is built here, on the calling thread, so the main loop has just the evaluation
  // left to do.
  on_main([view, script = deliver_script(batch)] { evaluate(view, script); });
}

// Returns at once and lets a detached thread produce the events, so the main loop is free to
// deliver them meanwhile. With a count of 3, PerEvent queues four script calls and OneCall queues
// one call with four events.
void burst(Bare& bare, Reply reply) {
  std::thread([&bare, reply] {
    // Gives an event its form on the wire, a two-element array such as ["install_progress",0].
    const auto event = [](auto name, auto payload) { return json::array({name, payload}); };
    if (bare.delivery == Delivery::PerEvent) {
      for (int i = 0; i < bare.count; ++i)
        deliver_later(bare.view, json::array({event("install_progress", i)}));
      deliver_later(bare.view, json::array({event("install_status", "done")}));
    } else {
      json batch = json::array();
      for (int i = 0; i < bare.count; ++i)
        batch.push_back(event("install_progress", i));
      batch.push_back(event("install_status", "done"));
      deliver_later(bare.view, batch);
    }
    // Queued after the last delivery, so the page's "burst" call is answered once all of the
    // scripts have been handed to the web view.
    on_main([reply] { answer(reply, json{{"ok", nullptr}}); });
  }).detach();
}

// Handles the page's commands on the main loop. Returning TRUE tells WebKit that the reply is
// taken care of, even when it is sent later, as for "burst".
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& bare = *static_cast<Bare*>(data);
  // Takes references because a burst answers long after this handler has returned.
  const Reply target{webkit_script_message_reply_ref(reply),
                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  gchar* raw = jsc_value_to_string(value);
  // Parsing without exceptions turns bad input into a discarded value, which is no object. The
  // command is then empty and gets the "no" answer of the last branch.
  const json message = json::parse(raw == nullptr ? "" : raw, nullptr, false);
  g_free(raw);
  const std::string command = message.is_object() ? message.value("command", "") : "";
  if (command == "config") {
    answer(target, json{{"ok", {{"count", bare.count}, {"rounds", bare.rounds}}}});
  } else if (command == "burst") {
    burst(bare, target);
  } else if (command == "report") {
    // A report without "args" leaves null here, which main treats like no report at all.
    bare.report = message.value("args", json(nullptr));
    answer(target, json{{"ok", nullptr}});
    gtk_main_quit();
  } else {
    // The installer page's start-up questions (uninstaller? silent update?) are all "no".
    answer(target, json{{"ok", false}});
  }
  return TRUE;
}

// Has to run before the page is loaded, because the script is injected at document start. The
// manager keeps the address of bare for the signal.
void install_bridge(WebKitUserContentManager* manager, Bare& bare) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "korvalis",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::korvalis", G_CALLBACK(on_message),
                   &bare);
  std::string source = read_text(korvalis::build_paths::kBridgeScript);
  const std::string placeholder = "__KORVALIS_PLATFORM_JSON__";
  // The inserted text is a quoted JavaScript string holding {}, not an object literal. The script
  // must contain the placeholder: without it find gives npos and replace throws std::out_of_range.
  source.replace(source.find(placeholder), placeholder.size(), json("{}").dump());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// --- the probe: one page expression per line in, one JSON line out ---

struct ProbeConnection {
  // The connection and the input stream are owned references, released in on_line when the input
  // ends; the view is borrowed.
  GSocketConnection* connection;
  GDataInputStream* input;
  WebKitWebView* view;
};

// Declared ahead because the steps form a circle: read_next leads to on_line, that to
// on_evaluated, and that back to read_next. One operation is pending per connection at a time, so
// answers come in the order of the lines.
void read_next(ProbeConnection* probe);

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<ProbeConnection*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Remains the answer when the value has no JSON form, as with undefined.
  std::string line = "null";
  if (value != nullptr) {
    // An indent of 0 keeps the JSON on a single line, which the one-line-per-answer protocol
    // needs.
    if (gchar* text = jsc_value_to_json(value, 0)) {
      line = text;
      g_free(text);
    }
    g_object_unref(value);
  } else {
    line = json{{"probeError", error != nullptr ? error->message : "failed"}}.dump();
    g_clear_error(&error);
  }
  line += '\n';
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(probe->connection));
  g_output_stream_write_all(output, line.data(), line.size(), nullptr, nullptr, nullptr);
  read_next(probe);
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<ProbeConnection*>(data);
  gsize length = 0;
  gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                          &length, nullptr);
  // Null means the end of the input or a failed read. No other operation is pending then, so the
  // probe can be freed here.
  if (line == nullptr) {
    g_object_unref(probe->input);
    g_object_unref(probe->connection);
    delete probe;
    return;
  }
  webkit_web_view_evaluate_javascript(probe->view, line, static_cast<gssize>(length), nullptr,
                                      nullptr, nullptr, on_evaluated, probe);
  g_free(line);
}

void read_next(ProbeConnection* probe) {
  g_data_input_stream_read_line_async(probe->input, G_PRIORITY_DEFAULT, nullptr, on_line, probe);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer view) {
  // Takes its own reference to the connection, which would otherwise be closed once this handler
  // returns.
  auto* probe = new ProbeConnection{
      G_SOCKET_CONNECTION(g_object_ref(connection)),
      g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))),
      WEBKIT_WEB_VIEW(view)};
  read_next(probe);
  return TRUE;
}

// Binding fails if something already exists at the path. The error is then printed and the window
// runs on without a probe.
void start_probe(WebKitWebView* view, const std::string& path) {
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    std::cerr << "probe: " << error->message << std::endl;
    g_clear_error(&error);
  }
  g_object_unref(address);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), view);
  g_socket_service_start(service);
}

// Exit code 2 marks a wrong command line, apart from the 1 of a failed run.
int usage() {
  std::cerr << "usage: korvalis-bench-bare-webkit startup PROBE_SOCKET\n"
               "       korvalis-bench-bare-webkit events per-event|one-call COUNT ROUNDS\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  Bare bare;
  if (mode == "startup" && argc == 3) {
    // The assets are unpacked before GTK starts, so serve merely has to look them up.
    for (const korvalis::PageAsset& asset : korvalis::embedded_page_assets()) {
      auto bytes = korvalis::decompress_asset(asset);
      if (!bytes) {
        std::cerr << bytes.error() << "\n";
        return 1;
      }
      bare.files[std::string(asset.path)] = {std::string(asset.mime_type), std::move(*bytes)};
    }
  } else if (mode == "events" && argc == 5) {
    const std::string delivery = argv[2];
    if (delivery != "per-event" && delivery != "one-call")
      return usage();
    bare.delivery = delivery == "per-event" ? Delivery::PerEvent : Delivery::OneCall;
    bare.count = std::stoi(argv[3]);
    bare.rounds = std::stoi(argv[4]);
    const std::string page = korvalis::build_paths::kBenchPageFolder;
    bare.files["/index.html"] = {"text/html", read_text(page + "/index.html")};
    // The page asks for the script under /assets, although the file lies directly in the page
    // folder.
    bare.files["/assets/event_page.js"] = {"text/javascript", read_text(page + "/event_page.js")};
  } else {
    return usage();
  }

  gtk_init(nullptr, nullptr);
  WebKitWebContext* web_context = webkit_web_context_new();
  // The scheme has to be known to the context before the view loads its first URI from it.
  webkit_web_context_register_uri_scheme(web_context, "app", serve, &bare, nullptr);
  // Module scripts under a custom scheme need it to be CORS-enabled.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_bridge(manager, bare);
  // Context and content manager can be given to a view just at construction, hence g_object_new
  // with properties.
  bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                           "user-content-manager", manager, nullptr));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 854, 440);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  webkit_web_view_load_uri(bare.view, "app://main/index.html");
  gtk_widget_show_all(window);
  if (mode == "startup")
    start_probe(bare.view, argv[2]);
  // Bounded so that a broken page cannot hang the benchmark.
  g_timeout_add_seconds(
      300,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  if (mode == "events") {
    if (bare.report.is_null()) {
      std::cerr << "korvalis-bench-bare-webkit: the page never reported\n";
      return 1;
    }
    std::cout << bare.report.dump() << std::endl;
  }
  // _Exit flushes no C streams, so that is done first. It also skips destructors, so a detached
  // burst thread never sees bare destroyed.
  std::fflush(nullptr);
  std::_Exit(0);
}
