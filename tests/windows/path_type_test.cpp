// The core's Windows path type held against mingw's std::filesystem::path, whose place it takes:
// every question on one table of paths, and every join and comparison of two of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/windows_path.hpp"

namespace korvalis {
namespace {

using platform::WindowsPath;

// mingw's std::filesystem takes "\\server\share" and "\\?\C:\x" for a root directory and names
// (it knows such root names only on Cygwin), so they are left out here; our type reads them as
// Windows does, which tests/platform's table holds.
const std::vector<std::wstring> kPaths{
    L"",
    L"a",
    L"a\\b",
    L"a/b/",
    L"C:",
    L"C:\\",
    L"C:/",
    L"c:x",
    L"C:x\\y",
    L"C:\\x\\y",
    L"C:\\\\x\\\\\\y\\\\",
    L"D:\\Games\\KORVALIS",
    L"C:\\Users\\Жанна\\Downloads\\игра 😀.exe",
    L"\\",
    L"/",
    L"\\\\",
    L"\\\\\\",
    L"\\\\\\x",
    L"\\x",
    L".",
    L"..",
    L"./a",
    L"a/.",
    L"a/..",
    L"a/../..",
    L"../a/..",
    L"C:\\..",
    L"C:\\a\\..\\..\\b",
    L"C:..\\a",
    L"C:a\\..",
    L"a\\.\\b\\.\\",
    L"x:y",
    L"a\\x:y",
    L"C:\\a\\b\\..\\",
    L"..\\",
    L"./",
    L"C:\\.",
    L"1:x",
    L"::",
};

// Everything the core asks of a path, as one text per path.
template <typename P>
std::wstring answers(const P& path) {
  auto flag = [](bool value) { return std::wstring(value ? L"1" : L"0"); };
  std::wstring text =
      L"root name " + path.root_name().native() + L"|root directory " +
      path.root_directory().native() + L"|relative " + path.relative_path().native() + L"|parent " +
      path.parent_path().native() + L"|grandparent " + path.parent_path().parent_path().native() +
      L"|filename " + path.filename().native() + L"|filename joined " +
      (path.filename() / L"z").native() + L"|normal " + path.lexically_normal().native() +
      L"|absolute " + flag(path.is_absolute()) + L"|has parent " + flag(path.has_parent_path()) +
      L"|has filename " + flag(path.has_filename()) + L"|has relative " +
      flag(path.has_relative_path()) + L"|elements ";
  for (const auto& element : path)
    text += L"<" + element.native() + L">";
  return text;
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(WindowsPathType, AnswersAsStdFilesystemDoes) {
  for (const std::wstring& text : kPaths)
    EXPECT_EQ(answers(WindowsPath(text)), answers(std::filesystem::path(text))) << text;
}

TEST(WindowsPathType, JoinsAndComparesAsStdFilesystemDoes) {
  for (const std::wstring& left : kPaths) {
    for (const std::wstring& right : kPaths) {
      const std::filesystem::path expected_join = std::filesystem::path(left) / right;
      EXPECT_EQ((WindowsPath(left) / right).native(), expected_join.native())
          << left << L" / " << right;
      EXPECT_EQ(sign(WindowsPath(left).compare(right)),
                sign(std::filesystem::path(left).compare(right)))
          << left << L" <=> " << right;
    }
  }
}

}  // namespace
}  // namespace korvalis
