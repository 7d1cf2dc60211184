// The bridge's messages as arbitrary JSON text, through to the commands' argument decoding:
// nothing throws, and every answer can be sent back to the page.
#include <string>

#include "core/command_table.hpp"
#include "core/dispatcher.hpp"
#include "core/page_message.hpp"
#include "core/platform/unicode.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using korvalis::fuzz::check;
using nlohmann::json;

// Replies travel as JSON text; a string that cannot be written as JSON would end the process.
void check_sendable(const json& envelope) {
  try {
    envelope.dump(-1, ' ', true);
  } catch (const json::exception&) {
    check(false, "every reply can be written as JSON");
  }
}

void decode_call(const korvalis::PageMessage& message) {
  const korvalis::CommandEntry* entry = korvalis::find_command(message.command);
  if (entry == nullptr) {
    check_sendable(json{{"error", korvalis::unknown_command_error(message.command)}});
    return;
  }
  check(entry->name == message.command, "commands are found by their exact name");
  const auto target_path = korvalis::decode_target_path(entry->name, message.arguments);
  if (target_path) {
    check(message.arguments.at("targetPath") == *target_path, "targetPath is taken as sent");
  } else {
    check(target_path.error().starts_with("invalid argument targetPath for command " +
                                          std::string(entry->name) + ": "),
          "an argument error names the command and the key");
    check_sendable(json{{"error", target_path.error()}});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const korvalis::PageMessage message =
      korvalis::read_page_message(korvalis::fuzz::as_text(data, size));
  if (message.kind == "invoke")
    decode_call(message);
  check_sendable(json{{"error", "call refused: " + message.kind}});
  check_sendable(json{{"ok", message.arguments}});
  return 0;
}
