// Joining install paths by Windows and POSIX rules.
#include <gtest/gtest.h>

#include "core/platform/paths.hpp"

namespace korvalis::platform {
namespace {

// A bare "C:" gets no separator, since "C:\x.exe" would mean the drive's root instead of its
// current folder. A forward slash already counts as a separator in the Windows style, but in the
// POSIX style a backslash is part of a name, so "/opt/a\" still gets its slash.
TEST(JoinPath, InsertsOneSeparatorWhereNeeded) {
  const struct {
    std::string folder;
    PathStyle style;
    std::string expected;
  } cases[] = {
      {R"(C:\Games\KORVALIS)", PathStyle::Windows, R"(C:\Games\KORVALIS\x.exe)"},
      {R"(C:\Games\KORVALIS\)", PathStyle::Windows, R"(C:\Games\KORVALIS\x.exe)"},
      {"C:/Games/", PathStyle::Windows, "C:/Games/x.exe"},
      {"C:", PathStyle::Windows, "C:x.exe"},
      {R"(C:\)", PathStyle::Windows, R"(C:\x.exe)"},
      {"", PathStyle::Windows, "x.exe"},
      {"/opt/korvalis", PathStyle::Posix, "/opt/korvalis/x.exe"},
      {"/opt/korvalis/", PathStyle::Posix, "/opt/korvalis/x.exe"},
      {R"(/opt/a\)", PathStyle::Posix, R"(/opt/a\/x.exe)"},
      {"", PathStyle::Posix, "x.exe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_path(c.folder, "x.exe", c.style), c.expected);
}

// Cyrillic letters take two bytes and the emoji four, so a conversion through a narrow code page
// would fail here.
TEST(Utf8Paths, RoundTrip) {
  EXPECT_EQ(path_to_utf8(path_from_utf8("/tmp/Игры/😢")), "/tmp/Игры/😢");
}

}  // namespace
}  // namespace korvalis::platform
