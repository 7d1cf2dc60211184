// The bridge's native half: page messages in, replies out, the folder dialog and move-drags.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "core/page_message.hpp"
#include "core/shell/gtk/gtk_app.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis::shell {
namespace {

using nlohmann::json;

constexpr const char* kChannel = "korvalis";

// WebKit's objects belong to the window's thread. Dev builds stop loudly when one is released
// elsewhere, so that tests catch it; release builds carry no check.
void expect_window_thread(const char* what) {
  if constexpr (build::kDevOverrides) {
    if (!g_main_context_is_owner(g_main_context_default())) {
      std::cerr << what << " was released off the window's thread" << std::endl;
      std::abort();
    }
  }
}

// A reply that may be completed later, from any thread; WebKit is only touched on the main one.
class PendingReply {
 public:
  // The last holder may be a worker that finishes its task after the answer went out; the
  // WebKit objects are released on the window's thread all the same.
  static std::shared_ptr<PendingReply> make(WebKitScriptMessageReply* reply, JSCContext* context) {
    return std::shared_ptr<PendingReply>(new PendingReply(reply, context), [](PendingReply* held) {
      if (g_main_context_is_owner(g_main_context_default())) {
        delete held;
        return;
      }
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            delete static_cast<PendingReply*>(data);
            return G_SOURCE_REMOVE;
          },
          held, nullptr);
    });
  }

  ~PendingReply() {
    expect_window_thread("a page reply");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Answers with a JSON envelope as text: {"ok": value} or {"error": text}.
  static void send(std::shared_ptr<PendingReply> pending, json envelope) {
    struct Delivery {
      std::shared_ptr<PendingReply> pending;
      std::string text;
    };
    // An error text may hold invalid UTF-8 (a system's wording, a file name): replaced, never
    // a reason to lose the reply.
    auto* delivery = new Delivery{std::move(pending),
                                  envelope.dump(-1, ' ', true, json::error_handler_t::replace)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& delivery = *static_cast<Delivery*>(data);
          JSCValue* value = jsc_value_new_string(delivery.pending->context_, delivery.text.c_str());
          webkit_script_message_reply_return_value(delivery.pending->reply_, value);
          g_object_unref(value);
          return G_SOURCE_REMOVE;
        },
        delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
  }

 private:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void show_folder_dialog(GtkApp& app, const std::string& title, ReplyEnvelope reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), app.window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  // Transient for the window and modal to it: the page cannot be used while the folder is chosen.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* owned = new ReplyEnvelope(std::move(reply));
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<ReplyEnvelope> reply(static_cast<ReplyEnvelope*>(data));
                     json chosen = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         chosen = std::string(path);
                         g_free(path);
                       }
                     }
                     (*reply)(json{{"ok", chosen}});
                     g_object_unref(dialog);
                   }),
                   owned);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// A move-drag starts only while the button is still down: a quick click would otherwise glue
// the window to the pointer after the release.
void start_drag(GtkApp& app) {
  const PointerPress& press = app.pointer();
  if (press.down && press.button == 1 && app.window() != nullptr) {
    gtk_window_begin_move_drag(app.window(), press.button, press.x_root, press.y_root, press.time);
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  auto pending = PendingReply::make(reply, jsc_value_get_context(value));
  gchar* raw = jsc_value_to_string(value);
  PageMessage message = read_page_message(raw == nullptr ? "" : raw);
  g_free(raw);
  const PageCallBackend backend{
      .folder_dialog = [&app](const std::string& title,
                              ReplyEnvelope reply) { show_folder_dialog(app, title, reply); },
      .drag = [&app] { start_drag(app); }};
  route_page_call(std::move(message), app, app.services(), app.context().permissions, backend,
                  [pending](json envelope) { PendingReply::send(pending, std::move(envelope)); });
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, GtkApp& app,
                    const BridgePlatform& platform) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &app);
  WebKitUserScript* script =
      webkit_user_script_new(bridge_source(platform).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace korvalis::shell
