// The bridge contract both shells speak: the injected script, the JSON forms of calls, replies
// and event batches, and which calls the page may make.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/page_message.hpp"
#include "core/shell/services.hpp"

namespace korvalis::shell {

// Completes one page call with {"ok": value} or {"error": text}; callable from any thread.
using ReplyEnvelope = std::function<void(nlohmann::json envelope)>;

// What only the backend can do for a call.
struct PageCallBackend {
  // Shows the folder picker titled `title` and replies with the path or null.
  std::function<void(const std::string& title, ReplyEnvelope reply)> folder_dialog;
  // Starts a window move if the pointer is still down.
  std::function<void()> drag;
};

// The bridge script with the platform values filled in.
std::string bridge_source(const BridgePlatform& platform);

// One page call routed to the command handler, the folder dialog or the drag;
// anything else, or anything the page may not do, is refused.
void route_page_call(PageMessage message, ShellApp& app, const ShellBuilder::Services& services,
                     const PagePermissions& allowed, const PageCallBackend& backend,
                     ReplyEnvelope reply);

// Events in the order emitted, as the JSON array text the bridge's `deliver` parses.
using EventBatch = std::vector<std::pair<std::string, nlohmann::json>>;
std::string event_batch_text(EventBatch batch);

// http, https, mailto and tel: the links a new-window request may hand to the system.
bool is_external_link(std::string_view uri);

}  // namespace korvalis::shell
