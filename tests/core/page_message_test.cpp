// The bridge's messages: what a shell acts on, whatever JSON text the page posts.
#include <gtest/gtest.h>

#include "core/page_message.hpp"

namespace korvalis {
namespace {

using nlohmann::json;

// Each kind fills its own members and the unknown "x" is ignored. The raw string holds the JSON
// escape \\, which parses to one backslash, so both sides of the argument comparison mean C:\G.
TEST(PageMessage, ReadsTheMembersOfEachKind) {
  const PageMessage invoke = read_page_message(
      R"({"kind":"invoke","command":"check_installed","args":{"targetPath":"C:\\G"},"x":1})");
  EXPECT_EQ(invoke.kind, "invoke");
  EXPECT_EQ(invoke.command, "check_installed");
  EXPECT_EQ(invoke.arguments, json({{"targetPath", "C:\\G"}}));
  // With no args member the arguments are an empty object, so a command can look up keys without a
  // special case.
  EXPECT_EQ(read_page_message(R"({"kind":"invoke","command":"is_uninstaller"})").arguments,
            json::object());
  const PageMessage dialog = read_page_message(R"({"kind":"folder_dialog","title":"Папка"})");
  EXPECT_EQ(dialog.kind, "folder_dialog");
  EXPECT_EQ(dialog.title, "Папка");
}

// Members of the wrong type used to throw out of the shell's message handler and end the process.
TEST(PageMessage, MembersThatAreNotTextReadAsEmptyAndArgumentsStayAsSent) {
  // A wrong type empties that member alone and leaves its neighbours readable. Explicit null
  // arguments stay null, unlike missing ones, which become an empty object. Text that is not JSON,
  // or whose top level is not an object, gives a default PageMessage.
  const struct {
    const char* text;
    PageMessage expected;
  } cases[] = {
      {R"({"kind":"invoke","command":{"targetPath":5}})", {"invoke", "", json::object(), ""}},
      {R"({"kind":["invoke"],"command":"close_app"})", {"", "close_app", json::object(), ""}},
      {R"({"kind":"folder_dialog","title":null})", {"folder_dialog", "", json::object(), ""}},
      {R"({"kind":"invoke","command":"uninstall","args":[1]})",
       {"invoke", "uninstall", json::array({1}), ""}},
      {R"({"kind":"invoke","command":"uninstall","args":null})",
       {"invoke", "uninstall", nullptr, ""}},
      {R"(["invoke"])", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const PageMessage message = read_page_message(c.text);
    // Compared member by member, so that a failure shows which one differs.
    EXPECT_EQ(message.kind, c.expected.kind) << c.text;
    EXPECT_EQ(message.command, c.expected.command) << c.text;
    EXPECT_EQ(message.arguments, c.expected.arguments) << c.text;
    EXPECT_EQ(message.title, c.expected.title) << c.text;
  }
}

}  // namespace
}  // namespace korvalis
