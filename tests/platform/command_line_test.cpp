// The Microsoft C runtime's command-line rules: splitting, and quoting that round-trips.
#include <gtest/gtest.h>

#include "core/platform/command_line.hpp"

namespace korvalis::platform {
namespace {

using Args = std::vector<std::string>;

// In the tail, backslashes count only before a double quote: a pair gives one backslash, and an
// odd one left over makes the quote literal. So three backslashes and a quote in the ninth case
// give one backslash and a quote, while "a\\" ends its quoted part after one backslash. Inside
// quotes, a doubled quote stands for one.
TEST(SplitCommandLine, FollowsTheRuntimeRules) {
  const struct {
    std::string line;
    Args expected;
  } cases[] = {
      {"", {}},
      {"setup.exe", {"setup.exe"}},
      {"setup.exe /S", {"setup.exe", "/S"}},
      {"setup.exe  \t /S   ", {"setup.exe", "/S"}},
      {R"("C:\Program Files\setup.exe" /S)", {R"(C:\Program Files\setup.exe)", "/S"}},
      {R"(C:\dir\setup.exe --install-dir "C:\Games\KORVALIS")",
       {R"(C:\dir\setup.exe)", "--install-dir", R"(C:\Games\KORVALIS)"}},
      {R"(a.exe "")", {"a.exe", ""}},
      {R"(a.exe "/S ")", {"a.exe", "/S "}},
      {R"(a.exe a\\b c\\\"d)", {"a.exe", R"(a\\b)", R"(c\"d)"}},
      {R"(a.exe "a\\" b)", {"a.exe", R"(a\)", "b"}},
      {R"(a.exe \"x\")", {"a.exe", R"("x")"}},
      {R"(a.exe "a""b")", {"a.exe", R"(a"b)"}},
      {R"(a.exe ab"c d"e)", {"a.exe", "abc de"}},
      {R"("C:\a\"b c)", {R"(C:\a\b)", "c"}},  // the program name takes backslashes literally
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_command_line(c.line), c.expected) << c.line;
}

// The program name comes first because splitting reads it by its own rules, so the hostile values
// must sit behind it. The empty argument is lost unless it is written as a pair of quotes.
TEST(QuoteCommandLine, EveryHostileArgumentRoundTrips) {
  const Args arguments{"program.exe",         "plain",        "",
                       "with space",          "tab\there",    R"(trailing\)",
                       R"(trailing space\ )", R"(C:\Games\)", R"(quote"inside)",
                       R"(back\"slash)",      R"(\\\"many)",  "\"",
                       "Jack’s games",        "emoji 😢"};
  EXPECT_EQ(split_command_line(build_command_line(arguments)), arguments);
}

TEST(QuoteCommandLine, MatchesTheConvention) {
  EXPECT_EQ(quote_command_line_argument("plain"), "plain");
  EXPECT_EQ(quote_command_line_argument(""), R"("")");
  // Without a space no quotes are added, so the trailing backslash stays single. In the next case
  // the closing quote would follow the backslash and be taken as literal, hence the doubling.
  EXPECT_EQ(quote_command_line_argument(R"(C:\Games\)"), R"(C:\Games\)");
  EXPECT_EQ(quote_command_line_argument(R"(C:\My Games\)"), R"("C:\My Games\\")");
  EXPECT_EQ(quote_command_line_argument(R"(say "hi")"), R"("say \"hi\"")");
}

}  // namespace
}  // namespace korvalis::platform
