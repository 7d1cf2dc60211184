// UTF-8 sanitising, UTF-16 conversion and full case mapping.
#include <gtest/gtest.h>

#include "core/platform/text_case.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::platform {
namespace {

// The number of replacements matters. Bytes that cannot begin or continue a valid sequence are
// replaced one by one, so the encoded surrogate gives three. E2 82 is a valid start that was cut
// short, so both bytes together give one.
TEST(Unicode, IllFormedUtf8BecomesReplacementCharacters) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD1\x80\xD0\xB8"},  // "При"
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // invalid byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut-off sequence
      {"\xF0\x9F\x98\xA2", "\xF0\x9F\x98\xA2"},                  // emoji
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_utf8(c.input), c.expected) << c.input;
}

TEST(Unicode, Utf16RoundTripsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"C:\\Игры\\\U0001F622"), "C:\\Игры\\\U0001F622");
  EXPECT_EQ(utf8_to_utf16("C:\\Игры\\\U0001F622"), u"C:\\Игры\\\U0001F622");
  // The high surrogate is followed by a plain letter and the low one has no partner before it.
  // Each is replaced on its own and the "b" between them survives. The final zero ends the string.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(utf16_to_utf8(lone), "a\uFFFDb\uFFFD");
}

// Full mappings can change the length: "ß" becomes two letters. Long s maps to a plain S, so "/ſ"
// and "/s" have the same upper case. Ill-formed bytes come out as U+FFFD.
TEST(TextCase, FullMappingsIncludingSpecialCases) {
  EXPECT_EQ(to_upper_full("/s"), "/S");
  EXPECT_EQ(to_upper_full("/\u017F"), "/S");  // long s
  EXPECT_EQ(to_upper_full("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(to_lower_full("UNINSTALL.EXE"), "uninstall.exe");
  EXPECT_EQ(to_lower_full("\u0423\u0414\u0410\u041B\u0418\u0422\u042C"),
            "\u0443\u0434\u0430\u043B\u0438\u0442\u044C");
  EXPECT_EQ(to_lower_full("A\xFF"), "a\uFFFD");
}

}  // namespace
}  // namespace korvalis::platform
