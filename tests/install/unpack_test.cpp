// Unpacking bundles made by the test: which entries are written where, and every failure text.
#include "core/install/unpack.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/install/entry_path.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::TempFolder;
using testing::ZipItem;
using testing::ZipMethod;

const std::string kLauncher = "MZ\x90 launcher";

// Every regular file below `folder`, by its path relative to it, with its content.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = testing::read_file(entry.path());
  }
  return files;
}

std::expected<void, std::string> unpack_and_check(const std::string& bundle,
                                                  const fs::path& folder) {
  const auto found = unpack_bundle(bundle, folder.string());
  if (!found)
    return std::unexpected(found.error());
  return check_unpacked_launcher(*found, folder.string());
}

TEST(EntryPath, KeepsEveryWriteInsideTheFolder) {
  using Components = std::vector<std::string>;
  const struct {
    std::string name;
    std::optional<Components> path;
  } cases[] = {
      {"korvalis_launcher.exe", Components{"korvalis_launcher.exe"}},
      {"resources/img/b.png", Components{"resources", "img", "b.png"}},
      {"resources\\img\\b.png", Components{"resources", "img", "b.png"}},
      {"./korvalis_launcher.exe", Components{"korvalis_launcher.exe"}},
      {"/resources/x.png", Components{"resources", "x.png"}},
      {"C:\\resources\\x.png", Components{"resources", "x.png"}},
      {"c:resources/x.png", Components{"resources", "x.png"}},
      {"resources//./x.png", Components{"resources", "x.png"}},
      {"resources/../x.png", Components{"x.png"}},
      {"a/b/../../c", Components{"c"}},
      {"...", Components{"..."}},
      {".", Components{}},
      {"", Components{}},
      {"resources/", std::nullopt},
      {"resources\\img\\", std::nullopt},
      {"../evil.dll", std::nullopt},
      {"resources/../../evil.dll", std::nullopt},
      {"C:\\..\\evil.dll", std::nullopt},
      {std::string("korvalis_launcher.exe\0.txt", 26), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entry_path(c.name), c.path) << c.name;
}

TEST(EntryPath, RecognisesTheLauncherAndResourcesInAnyLetterCase) {
  using Components = std::vector<std::string>;
  EXPECT_EQ(entry_kind(Components{"KORVALIS_Launcher.EXE"}), EntryKind::Launcher);
  EXPECT_EQ(entry_kind(Components{"bin", "korvalis_launcher.exe"}), EntryKind::Other);
  EXPECT_EQ(entry_kind(Components{"korvalis_launcher.exe.bak"}), EntryKind::Other);
  EXPECT_EQ(entry_kind(Components{"Resources", "A.png"}), EntryKind::Resource);
  EXPECT_EQ(entry_kind(Components{"resources"}), EntryKind::Other);
  EXPECT_EQ(entry_kind(Components{"resources2", "a.png"}), EntryKind::Other);
  EXPECT_EQ(entry_kind(Components{"x.png"}), EntryKind::Other);
}

TEST(UnpackBundle, WritesTheLauncherAndResourcesAndNothingElse) {
  const struct {
    std::string label;
    std::vector<ZipItem> items;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"layout",
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/a.png", "A"},
        {"resources/img/b.png", "B"},
        {"readme.txt", "skipped"}},
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/a.png", "A"},
        {"resources/img/b.png", "B"}}},
      {"letter case",
       {{"KORVALIS_Launcher.EXE", kLauncher},
        {"Resources/Img/A.png", "A"},
        {"RESOURCES\\b.png", "B"}},
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/Img/A.png", "A"},
        {"resources/b.png", "B"}}},
      {"directory entries",
       {{"resources/", ""},
        {"resources", "no slash"},
        {"resources/img/", ""},
        {"resources/img/c.png", "C"},
        {"./korvalis_launcher.exe", kLauncher}},
       {{"korvalis_launcher.exe", kLauncher}, {"resources/img/c.png", "C"}}},
      {"paths that climb, roots and drives",
       {{"korvalis_launcher.exe", kLauncher},
        {"../evil.dll", "E"},
        {"resources/../../evil.dll", "E"},
        {"resources/../x.png", "X"},
        {"/resources/x.png", "X1"},
        {"C:\\resources\\y.png", "Y"},
        {"bin/korvalis_launcher.exe", "MZ other"}},
       {{"korvalis_launcher.exe", kLauncher}, {"resources/x.png", "X1"}, {"resources/y.png", "Y"}}},
      {"names with NUL",
       {{"korvalis_launcher.exe", kLauncher},
        {std::string("korvalis_launcher.exe\0.txt", 26), "MZ not this one"},
        {std::string("resources/a.png\0/../../../evil", 30), "E"}},
       {{"korvalis_launcher.exe", kLauncher}}},
      {"names beyond ASCII, declared UTF-8 or not",
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/Карта мира.png", "map", ZipMethod::Stored, false, false, true},
        {"resources/ж.txt", "zh"}},
       {{"korvalis_launcher.exe", kLauncher},
        {"resources/Карта мира.png", "map"},
        {"resources/ж.txt", "zh"}}},
      {"the later launcher wins",
       {{"korvalis_launcher.exe", "MZ first"}, {"KORVALIS_LAUNCHER.exe", "MZ second"}},
       {{"korvalis_launcher.exe", "MZ second"}}},
      {"compression methods",
       {{"korvalis_launcher.exe", kLauncher + std::string(5000, 'L'), ZipMethod::Deflate},
        {"resources/z.bin", std::string(70000, 'Z') + "end", ZipMethod::Zstandard}},
       {{"korvalis_launcher.exe", kLauncher + std::string(5000, 'L')},
        {"resources/z.bin", std::string(70000, 'Z') + "end"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    const auto checked = unpack_and_check(make_zip(c.items), temp.path());
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(files_below(temp.path()), c.files);
  }
}

TEST(UnpackBundle, ReplacesWhatTheBundleHoldsAndKeepsOlderResources) {
  TempFolder temp;
  testing::write_file(temp / "korvalis_launcher.exe", "MZ old launcher, longer than the new one");
  testing::write_file(temp / "resources/a.png", "old A");
  testing::write_file(temp / "resources/old.png", "old");
  const auto checked = unpack_and_check(
      make_zip({{"korvalis_launcher.exe", kLauncher}, {"resources/a.png", "A"}}), temp.path());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(files_below(temp.path()),
            (std::map<std::string, std::string>{{"korvalis_launcher.exe", kLauncher},
                                                {"resources/a.png", "A"},
                                                {"resources/old.png", "old"}}));
}

TEST(UnpackBundle, FailuresEndTheRunWithTheirTexts) {
  const std::string launcher_first =
      make_zip({{"korvalis_launcher.exe", kLauncher}, {"resources/a.png", "A"}});
  const std::string full = make_zip({{"korvalis_launcher.exe", kLauncher}});
  const struct {
    std::string label;
    std::string bundle;
    std::string error_prefix;
    bool exact = false;
  } cases[] = {
      {"no launcher",
       make_zip({{"bin/korvalis_launcher.exe", kLauncher}, {"resources/a.png", "A"}}),
       "В бандле нет korvalis_launcher.exe", true},
      {"no entries", make_zip({}), "В бандле нет korvalis_launcher.exe", true},
      {"no MZ", make_zip({{"korvalis_launcher.exe", "ZM launcher"}}),
       "Распакованный файл — не exe (нет MZ-заголовка)", true},
      {"one byte", make_zip({{"korvalis_launcher.exe", "M"}}),
       "Распакованный файл — не exe (нет MZ-заголовка)", true},
      {"cut off", full.substr(0, full.size() - 30), "Ошибка чтения архива: "},
      {"not an archive", "PK but nothing else", "Ошибка чтения архива: "},
      {"encrypted", make_zip({{"resources/a.png", "A", ZipMethod::Stored, true}}),
       "Ошибка чтения архива: "},
      {"launcher CRC",
       make_zip({{"korvalis_launcher.exe", kLauncher, ZipMethod::Deflate, false, true}}),
       "Ошибка распаковки exe: "},
      {"resource CRC", make_zip({{"resources/a.png", "A", ZipMethod::Stored, false, true}}),
       "Ошибка распаковки ресурса: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    const auto checked = unpack_and_check(c.bundle, temp.path());
    ASSERT_FALSE(checked);
    if (c.exact) {
      EXPECT_EQ(checked.error(), c.error_prefix);
    } else {
      EXPECT_TRUE(checked.error().starts_with(c.error_prefix)) << checked.error();
      EXPECT_GT(checked.error().size(), c.error_prefix.size()) << "the reader says why";
    }
  }
}

TEST(UnpackBundle, FilesThatCannotBeCreatedOrReadBackFailWithTheSystemsDescription) {
  TempFolder temp;
  testing::write_file(temp / "file", "a file where the folder should be");
  const std::string target = (temp / "file").string();
  const std::string not_a_directory = std::make_error_code(std::errc::not_a_directory).message();

  auto found = unpack_bundle(make_zip({{"korvalis_launcher.exe", kLauncher}}), target);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "Ошибка создания файла: " + not_a_directory);

  found = unpack_bundle(make_zip({{"resources/a.png", "A"}}), target);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().starts_with("Ошибка создания директории: ")) << found.error();

  // A folder where the resource file should be.
  fs::create_directories(temp / "F/resources/a.png");
  found = unpack_bundle(make_zip({{"resources/a.png", "A"}}), (temp / "F").string());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "Ошибка создания файла: " + std::make_error_code(std::errc::is_a_directory).message());

  // The launcher was written but cannot be read back.
  fs::create_directories(temp / "G/korvalis_launcher.exe");
  const auto checked = check_unpacked_launcher(true, (temp / "G").string());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(),
            "Ошибка чтения exe: " + std::make_error_code(std::errc::is_a_directory).message());
}

}  // namespace
}  // namespace korvalis::install
