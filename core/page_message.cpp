// Reading the bridge script's messages, shared by the shells.
#include "core/page_message.hpp"

namespace korvalis {
namespace {

using nlohmann::json;

// A member that is missing or not text reads as empty: json::value() would throw for the
// latter, and an exception must never leave the shell's message handler.
std::string text_member(const json& message, const char* key) {
  const auto member = message.find(key);
  return member != message.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

PageMessage read_page_message(std::string_view text) {
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object())
    return {};
  return {text_member(message, "kind"), text_member(message, "command"),
          message.value("args", json::object()), text_member(message, "title")};
}

}  // namespace korvalis
