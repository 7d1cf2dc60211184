// The bridge contract's native half, shared by both shells.
#include "core/shell/page_calls.hpp"

#include <algorithm>
#include <array>

#include "core/dispatcher.hpp"
#include "core/shell/bridge_script.hpp"

namespace korvalis::shell {
namespace {

using nlohmann::json;

// Strings may hold invalid UTF-8 from a command; replace rather than throw.
std::string dump(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

json error_envelope(std::string text) {
  return json{{"error", std::move(text)}};
}

// A handler that returns false has not taken the call, and the error is sent here; it must not
// have replied itself, or the page would be answered twice.
void invoke(PageMessage message, ShellApp& app, const CommandHandler& handler,
            const ReplyEnvelope& reply) {
  // Kept apart because the call is moved into the handler before the error text needs the name.
  const std::string name = message.command;
  // The callback holds its own copy of the reply, so a command may finish after this function has
  // returned.
  CommandCall call{name, std::move(message.arguments), [reply](CommandResult result) {
                     reply(result ? json{{"ok", std::move(*result)}}
                                  : error_envelope(std::move(result.error())));
                   }};
  if (!handler || !handler(std::move(call), app))
    reply(error_envelope(unknown_command_error(name)));
}

}  // namespace

// The values are encoded twice, first as an object and then as a string: a backslash in a path
// becomes two, then four, and the script's parsing undoes both steps.
std::string bridge_source(const BridgePlatform& platform) {
  json values{{"defaultInstallDir", platform.default_install_dir},
              {"feedbackUrl", platform.feedback_url}};
  if (!platform.support_log.empty())
    values["supportLog"] = platform.support_log;
  // The values enter the script as one JSON string literal that the script parses.
  const std::string literal = dump(json(dump(values)));
  std::string source(kBridgeScript);
  const std::string_view placeholder = "__KORVALIS_PLATFORM_JSON__";
  // The script must contain the placeholder, since replace throws when find returns npos. Only its
  // first occurrence is filled in.
  source.replace(source.find(placeholder), placeholder.size(), literal);
  return source;
}

// Each branch passes the reply on or answers it. A known kind without its permission falls through
// to the same refusal as an unknown one.
void route_page_call(PageMessage message, ShellApp& app, const ShellBuilder::Services& services,
                     const PagePermissions& allowed, const PageCallBackend& backend,
                     ReplyEnvelope reply) {
  if (message.kind == "invoke" && allowed.commands) {
    invoke(std::move(message), app, services.command_handler, reply);
  } else if (message.kind == "folder_dialog" && allowed.folder_dialog && services.dialog) {
    backend.folder_dialog(message.title, std::move(reply));
  } else if (message.kind == "drag") {
    backend.drag();
    // Answered at once, whether or not the backend began a drag.
    reply(json{{"ok", nullptr}});
  } else {
    reply(error_envelope("call refused: " + message.kind));
  }
}

std::string event_batch_text(EventBatch batch) {
  // Starts as an array, so an empty batch gives "[]" and not "null". Each event becomes a pair of
  // name and payload.
  json events = json::array();
  for (auto& [name, payload] : batch)
    events.push_back({std::move(name), std::move(payload)});
  return dump(events);
}

bool is_external_link(std::string_view uri) {
  constexpr std::array<std::string_view, 4> kSchemes{"http:", "https:", "mailto:", "tel:"};
  return std::ranges::any_of(kSchemes, [uri](std::string_view scheme) {
    return uri.size() >= scheme.size() &&
           std::ranges::equal(uri.substr(0, scheme.size()), scheme, [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
  });
}

}  // namespace korvalis::shell
