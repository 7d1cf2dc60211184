// The extended-length form of full paths, as the Windows side hands them to the file system.
#include "core/platform/long_path.hpp"

#include <gtest/gtest.h>

#include "core/platform/unicode.hpp"

namespace korvalis::platform {
namespace {

std::string extended(const std::string& full_path) {
  return utf16_to_utf8(extended_length_path(utf8_to_utf16(full_path)));
}

TEST(ExtendedLengthPath, LongDriveAndUncPathsTakeThePrefixAndNothingElseChanges) {
  // Lengths count UTF-16 units: "ё" is one, "😀" two.
  const std::string tail = std::string(kLongPathFrom - 3 - 4, 'a');  // with "C:\" and "\x.y"
  const std::string at_limit = "C:\\" + tail + "\\x.y";
  ASSERT_EQ(utf8_to_utf16(at_limit).size(), kLongPathFrom);
  const std::string below = "C:\\" + tail + "\\xy";
  const std::string cyrillic = "D:\\" + std::string(100, 'b') + "\\ёёё" + std::string(150, 'c');
  const std::string emoji_below = "C:\\" + std::string(kLongPathFrom - 6, 'e') + "😀";
  const std::string unc = "\\\\server\\share\\" + tail;
  const struct {
    std::string full;
    std::string expected;
  } cases[] = {
      {"C:\\Games\\KORVALIS", "C:\\Games\\KORVALIS"},
      {below, below},
      {at_limit, "\\\\?\\" + at_limit},
      {"c:" + at_limit.substr(2), "\\\\?\\c:" + at_limit.substr(2)},
      {cyrillic, "\\\\?\\" + cyrillic},
      {emoji_below, emoji_below},
      {emoji_below + "😀", "\\\\?\\" + emoji_below + "😀"},
      {unc, "\\\\?\\UNC\\server\\share\\" + tail},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      // Already literal, a device, or neither a drive nor a UNC path: left to the system.
      {"\\\\?\\" + at_limit, "\\\\?\\" + at_limit},
      {"\\\\?\\UNC\\server\\share\\" + tail, "\\\\?\\UNC\\server\\share\\" + tail},
      {"\\\\.\\pipe\\" + tail, "\\\\.\\pipe\\" + tail},
      {"\\" + tail + "\\abcdefgh", "\\" + tail + "\\abcdefgh"},
      {"C:" + tail + "\\abcdefgh", "C:" + tail + "\\abcdefgh"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extended(c.full), c.expected) << c.full;
}

}  // namespace
}  // namespace korvalis::platform
