// The Windows path type by the Windows rules, on every system: the parts of a path, joining,
// normalising, comparing and iterating. The Wine suite holds it against mingw's
// std::filesystem::path as well.
#include "core/platform/windows_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvalis::platform {
namespace {

// The brackets make empty elements visible: "a/b\" lists as <a><b><>, where the last one stands
// for the trailing separator.
std::wstring elements_of(const WindowsPath& path) {
  std::wstring listed;
  for (const WindowsPath& element : path)
    listed += L"<" + element.native() + L">";
  return listed;
}

// A path is absolute only with both a root name and a root directory, so "c:x\y", "\x" and
// "\\server" are not. The root name of a UNC path is the server alone, and the share is an
// ordinary element. Exactly two leading separators make a server name; three count as a plain root
// directory. The parent of a root is the root itself, as with "C:\", so a loop that climbs upwards
// cannot wait for an empty path.
TEST(WindowsPath, PartsOfDriveUncDeviceAndRelativePaths) {
  const struct {
    std::wstring path, root_name, root_directory, relative, parent, filename;
    bool absolute;
    std::wstring elements;
  } cases[] = {
      {L"", L"", L"", L"", L"", L"", false, L""},
      {L"a", L"", L"", L"a", L"", L"a", false, L"<a>"},
      {L"a/b\\", L"", L"", L"a/b\\", L"a/b", L"", false, L"<a><b><>"},
      {L"C:", L"C:", L"", L"", L"C:", L"", false, L"<C:>"},
      {L"C:\\", L"C:", L"\\", L"", L"C:\\", L"", true, L"<C:><\\>"},
      {L"c:x\\y", L"c:", L"", L"x\\y", L"c:x", L"y", false, L"<c:><x><y>"},
      {L"C:/Games//KORVALIS", L"C:", L"/", L"Games//KORVALIS", L"C:/Games", L"KORVALIS", true,
       L"<C:></><Games><KORVALIS>"},
      {L"\\x", L"", L"\\", L"x", L"\\", L"x", false, L"<\\><x>"},
      {L"/", L"", L"\\", L"", L"/", L"", false, L"</>"},
      {L"\\\\\\x", L"", L"\\", L"x", L"\\", L"x", false, L"<\\><x>"},
      {L"\\\\server", L"\\\\server", L"", L"", L"\\\\server", L"", false, L"<\\\\server>"},
      {L"\\\\server\\share\\x\\", L"\\\\server", L"\\", L"share\\x\\", L"\\\\server\\share\\x", L"",
       true, L"<\\\\server><\\><share><x><>"},
      {L"//server/share", L"//server", L"/", L"share", L"//server/", L"share", true,
       L"<//server></><share>"},
      {L"\\\\?\\C:\\x", L"\\\\?", L"\\", L"C:\\x", L"\\\\?\\C:", L"x", true, L"<\\\\?><\\><C:><x>"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?", L"\\", L"UNC\\server\\share", L"\\\\?\\UNC\\server",
       L"share", true, L"<\\\\?><\\><UNC><server><share>"},
      {L"\\\\.\\pipe\\name", L"\\\\.", L"\\", L"pipe\\name", L"\\\\.\\pipe", L"name", true,
       L"<\\\\.><\\><pipe><name>"},
  };
  // Every part is checked against the same path object. The native text keeps the separators as
  // they were written, which is why the expected values mix both slashes.
  for (const auto& c : cases) {
    const WindowsPath path(c.path);
    EXPECT_EQ(path.root_name().native(), c.root_name) << c.path;
    EXPECT_EQ(path.root_directory().native(), c.root_directory) << c.path;
    EXPECT_EQ(path.relative_path().native(), c.relative) << c.path;
    EXPECT_EQ(path.parent_path().native(), c.parent) << c.path;
    EXPECT_EQ(path.filename().native(), c.filename) << c.path;
    EXPECT_EQ(path.is_absolute(), c.absolute) << c.path;
    EXPECT_EQ(path.has_parent_path(), !c.parent.empty()) << c.path;
    EXPECT_EQ(elements_of(path), c.elements) << c.path;
  }
}

// What survives of the left side depends on the right side's root. "\x" keeps only the root name,
// so "C:\a\b" gives "C:\x", and "\\server\share\a" loses its share too. "D:x" replaces everything
// because the drive differs, while "C:x" on the same drive is appended. An empty right side still
// adds a separator, and a bare drive on the left gets none.
TEST(WindowsPath, JoiningAddsOneSeparatorAndARootedRightSideReplaces) {
  const struct {
    std::wstring left, right, joined;
  } cases[] = {
      {L"C:\\Games", L"KORVALIS", L"C:\\Games\\KORVALIS"},
      {L"C:\\Games\\", L"KORVALIS", L"C:\\Games\\KORVALIS"},
      {L"C:", L"x", L"C:x"},
      {L"", L"x", L"x"},
      {L"a", L"", L"a\\"},
      {L"C:\\a\\b", L"\\x", L"C:\\x"},
      {L"C:\\a", L"D:\\x", L"D:\\x"},
      {L"C:\\a", L"D:x", L"D:x"},
      {L"C:\\a", L"C:x", L"C:\\a\\x"},
      {L"C:\\a", L"\\\\server\\share", L"\\\\server\\share"},
      {L"\\\\server\\share", L"x", L"\\\\server\\share\\x"},
      {L"\\\\?\\C:\\a", L"b", L"\\\\?\\C:\\a\\b"},
      {L"\\\\server\\share\\a", L"\\x", L"\\\\server\\x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ((WindowsPath(c.left) / c.right).native(), c.joined) << c.left << " / " << c.right;
}

// The text alone does not tell a drive from a name. As an element of "\\?\C:" it is a file name
// and joining adds a separator, but the same text parsed afresh is a root name and joins as "C:x".
// Rebuilding a path from native() would lose that difference.
TEST(WindowsPath, AnElementThatLooksLikeADriveStaysAName) {
  const WindowsPath drive_element = WindowsPath(L"\\\\?\\C:").filename();
  EXPECT_EQ(drive_element.native(), L"C:");
  EXPECT_TRUE(drive_element.has_filename());
  EXPECT_EQ((drive_element / L"x").native(), L"C:\\x");
  EXPECT_EQ((WindowsPath(L"C:") / L"x").native(), L"C:x");
}

// Nothing is looked up on disk. A ".." removes the name before it and leaves a trailing separator,
// so "a/b/.." gives "a\", and a path that cancels out becomes ".". At a root directory a surplus
// ".." is dropped, but "C:..\a" keeps it, as the drive's current folder is unknown. The share can
// be removed like any other name.
TEST(WindowsPath, LexicallyNormalResolvesDotsAsText) {
  const struct {
    std::wstring path, normal;
  } cases[] = {
      {L"", L""},
      {L"a/./b/", L"a\\b\\"},
      {L"a/.", L"a\\"},
      {L"a/b/..", L"a\\"},
      {L"a/..", L"."},
      {L"../a/..", L".."},
      {L"..\\", L".."},
      {L"C:\\a\\..\\..\\b", L"C:\\b"},
      {L"C:..\\a", L"C:..\\a"},
      {L"C:/x//y", L"C:\\x\\y"},
      {L"//server/share/../x", L"\\\\server\\x"},
      {L"\\\\?\\C:\\x\\.\\y", L"\\\\?\\C:\\x\\y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowsPath(c.path).lexically_normal().native(), c.normal) << c.path;
}

// Separator kind and repeats do not matter, but a trailing separator adds an empty element, so
// "a\" differs from "a".
TEST(WindowsPath, ComparisonGoesElementByElement) {
  EXPECT_EQ(WindowsPath(L"C:\\a\\b"), WindowsPath(L"C:/a//b"));
  EXPECT_NE(WindowsPath(L"C:\\a"), WindowsPath(L"c:\\a"));  // the file system's case is not ours
  EXPECT_NE(WindowsPath(L"a\\"), WindowsPath(L"a"));
  EXPECT_LT(WindowsPath(L"a"), WindowsPath(L"a\\b"));
  // Plain text order would say the opposite, because a backslash sorts before "a".
  EXPECT_LT(WindowsPath(L"C:a"), WindowsPath(L"C:\\a"));  // no root directory comes first
  std::vector<WindowsPath> sorted{L"b", L"a\\c", L"a"};
  // Sorting puts a folder directly before its contents here: "a", then "a\c", then "b".
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<WindowsPath>{L"a", L"a\\c", L"b"}));
}

}  // namespace
}  // namespace korvalis::platform
