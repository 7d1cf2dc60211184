// The bridge's native half: page messages in, replies out, the folder dialog and move-drags.
#include <memory>

#include "core/dispatcher.hpp"
#include "core/page_message.hpp"
#include "core/shell/bridge_script.hpp"
#include "core/shell/gtk/gtk_app.hpp"

namespace korvalis::shell {
namespace {

using nlohmann::json;

constexpr const char* kChannel = "korvalis";

// A reply that may be completed later, from any thread; WebKit is only touched on the main one.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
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
    auto* delivery = new Delivery{std::move(pending), envelope.dump(-1, ' ', true)};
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
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

json error_envelope(const std::string& text) {
  return json{{"error", text}};
}

void handle_invoke(GtkApp& app, PageMessage message, std::shared_ptr<PendingReply> pending) {
  const std::string name = message.command;
  const CommandHandler& handler = app.services().command_handler;
  CommandCall call{name, std::move(message.arguments), [pending](CommandResult result) {
                     PendingReply::send(
                         pending, result ? json{{"ok", *result}} : error_envelope(result.error()));
                   }};
  if (!handler || !handler(std::move(call), app)) {
    PendingReply::send(pending, error_envelope(unknown_command_error(name)));
  }
}

void handle_folder_dialog(GtkApp& app, const PageMessage& message,
                          std::shared_ptr<PendingReply> pending) {
  const std::string& title = message.title;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), app.window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  // Transient for the window and modal to it: the page cannot be used while the folder is chosen.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* owned = new std::shared_ptr<PendingReply>(std::move(pending));
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<std::shared_ptr<PendingReply>> pending(
                         static_cast<std::shared_ptr<PendingReply>*>(data));
                     json chosen = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         chosen = std::string(path);
                         g_free(path);
                       }
                     }
                     PendingReply::send(*pending, json{{"ok", chosen}});
                     g_object_unref(dialog);
                   }),
                   owned);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// A move-drag starts only while the button is still down: a quick click would otherwise glue
// the window to the pointer after the release.
void handle_drag(GtkApp& app, std::shared_ptr<PendingReply> pending) {
  const PointerPress& press = app.pointer();
  if (press.down && press.button == 1 && app.window() != nullptr) {
    gtk_window_begin_move_drag(app.window(), press.button, press.x_root, press.y_root, press.time);
  }
  PendingReply::send(std::move(pending), json{{"ok", nullptr}});
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  gchar* raw = jsc_value_to_string(value);
  PageMessage message = read_page_message(raw == nullptr ? "" : raw);
  g_free(raw);
  const std::string kind = message.kind;
  const PagePermissions& allowed = app.context().permissions;
  if (kind == "invoke" && allowed.commands) {
    handle_invoke(app, std::move(message), std::move(pending));
  } else if (kind == "folder_dialog" && allowed.folder_dialog && app.services().dialog) {
    handle_folder_dialog(app, message, std::move(pending));
  } else if (kind == "drag") {
    handle_drag(app, std::move(pending));
  } else {
    PendingReply::send(std::move(pending), error_envelope("call refused: " + kind));
  }
  return TRUE;
}

std::string bridge_source(const BridgePlatform& platform) {
  const json values{{"defaultInstallDir", platform.default_install_dir},
                    {"feedbackUrl", platform.feedback_url}};
  // The values enter the script as one JSON string literal that the script parses.
  const std::string literal = json(values.dump(-1, ' ', true)).dump(-1, ' ', true);
  std::string source(kBridgeScript);
  const std::string placeholder = "__KORVALIS_PLATFORM_JSON__";
  source.replace(source.find(placeholder), placeholder.size(), literal);
  return source;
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
