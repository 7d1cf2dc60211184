// One call from the page, and the types every command handler speaks.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace korvalis {

// A command's answer: a JSON value, or the error text the page shows after "Ошибка: ".
using CommandResult = std::expected<nlohmann::json, std::string>;

// Completes a call's reply; called at most once, from any thread.
using ReplySlot = std::function<void(CommandResult)>;

struct CommandCall {
  std::string name;          // compared byte for byte
  nlohmann::json arguments;  // a JSON object; only "targetPath" is ever read
  ReplySlot reply;
};

}  // namespace korvalis
