// The page's calls as the bridge script posts them: JSON text read into what a shell acts on.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvalis {

struct PageMessage {
  std::string kind;                                     // "invoke", "folder_dialog" or "drag"
  std::string command;                                  // invoke: the command's name
  nlohmann::json arguments = nlohmann::json::object();  // invoke: "args", as sent
  std::string title;                                    // folder_dialog: the dialog's title
};

// Reads one message; text that is no JSON object gives a message of no kind.
PageMessage read_page_message(std::string_view text);

}  // namespace korvalis
