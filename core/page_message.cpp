// Reading the bridge script's messages, shared by the shells.
#include "core/page_message.hpp"

namespace korvalis {

using nlohmann::json;

PageMessage read_page_message(std::string_view text) {
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object())
    return {};
  return {message.value("kind", ""), message.value("command", ""),
          message.value("args", json::object()), message.value("title", "")};
}

}  // namespace korvalis
