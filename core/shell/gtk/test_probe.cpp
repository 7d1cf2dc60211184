// Development builds only: a local socket on which end-to-end tests evaluate read-only page
// expressions (which screen is shown, where a button is), while their input stays real clicks.
#include <gio/gunixsocketaddress.h>

#include <iostream>

#include "core/platform/environment.hpp"
#include "core/shell/gtk/gtk_app.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis::shell {
namespace {

// State of one client, passed as user data from callback to callback: read a line, evaluate it,
// write the answer, read again. Only one of these steps is pending at a time, so no lock or
// reference count is needed. It owns a reference to the connection and the input stream, but not
// to the view, which must outlive it.
struct ProbeConnection {
  GSocketConnection* connection;
  GDataInputStream* input;
  WebKitWebView* view;
};

// Called only when a read has ended without a line, when no other operation still holds the
// pointer.
void close_connection(ProbeConnection* probe) {
  g_object_unref(probe->input);
  g_object_unref(probe->connection);
  delete probe;
}

void read_next(ProbeConnection* probe);

// Each request line gets exactly one answer line: the value as JSON without line breaks, "null"
// for a value that has no JSON form such as undefined, or an object with "probeError" when the
// script fails.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<ProbeConnection*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string line;
  if (value != nullptr) {
    gchar* json = jsc_value_to_json(value, 0);
    line = json != nullptr ? json : "null";
    g_free(json);
    g_object_unref(value);
  } else {
    line = nlohmann::json{{"probeError", error != nullptr ? error->message : "failed"}}.dump();
    g_clear_error(&error);
  }
  line += '\n';
  GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(probe->connection));
  // The write blocks until the whole line is handed over, and only then is the next request read,
  // so answers come in the order of the requests.
  g_output_stream_write_all(output, line.data(), line.size(), nullptr, nullptr, nullptr);
  read_next(probe);
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<ProbeConnection*>(data);
  gsize length = 0;
  gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                          &length, nullptr);
  // No line means the client closed the connection, the read failed or the text was not valid
  // UTF-8; each of these ends the conversation.
  if (line == nullptr) {
    close_connection(probe);
    return;
  }
  webkit_web_view_evaluate_javascript(probe->view, line, static_cast<gssize>(length), nullptr,
                                      nullptr, nullptr, on_evaluated, probe);
  g_free(line);
}

void read_next(ProbeConnection* probe) {
  g_data_input_stream_read_line_async(probe->input, G_PRIORITY_DEFAULT, nullptr, on_line, probe);
}

// The signal only lends the connection, so a reference is taken to keep it open after this handler
// returns. TRUE tells the service that the connection has been dealt with.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer view) {
  auto* probe = new ProbeConnection{
      G_SOCKET_CONNECTION(g_object_ref(connection)),
      g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))),
      WEBKIT_WEB_VIEW(view)};
  read_next(probe);
  return TRUE;
}

}  // namespace

void start_test_probe(WebKitWebView* view) {
  if constexpr (build::kDevOverrides) {
    const auto path = platform::environment_variable("KORVALIS_PROBE_SOCKET");
    if (!path || path->empty())
      return;
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path->c_str());
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
      std::cerr << "probe: " << error->message << std::endl;
      g_clear_error(&error);
    }
    g_object_unref(address);
    // The view travels as plain user data and becomes the target of each accepted connection.
    // Callbacks run on the main loop, the thread on which WebKit has to be used.
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), view);
    g_socket_service_start(service);
  } else {
    (void)view;
  }
}

}  // namespace korvalis::shell
