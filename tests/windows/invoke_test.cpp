// korvalis-invoke.exe under Wine: launch modes of copies of itself, and a whole installation
// and removal against the loopback development server.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/install/install_texts.hpp"
#include "core/platform/file_deletion.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/system/folder_guard.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

using nlohmann::json;
using testing::run_program;
using testing::ScopedVariable;
using testing::TempFolder;
namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  return platform::win32::from_wide(path.native());
}

// The folder is made first because copy_file creates no parents. The same program can then be run
// under whatever file name a test wants to try.
fs::path copy_invoke(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path copy = folder / platform::win32::to_wide(name);
  fs::copy_file(testing::invoke_program(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

// The lines of one run: events first, the result last.
std::vector<json> lines_of(const std::string& output) {
  std::vector<json> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    // A last line without a break gives npos: substr cuts the huge count to what is left, and
    // start jumps to the end. For "{}\n{}" the first round reads 0 to 2 and moves to 3, the second
    // reads the rest and stops at 5. A closing break adds no empty line.
    const std::size_t end = output.find('\n', start);
    // With exceptions off, a line that is not JSON becomes a discarded value, so the comparison in
    // the test fails instead of the parser throwing.
    lines.push_back(json::parse(output.substr(start, end - start), nullptr, false));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return lines;
}

// The exit code is dropped here, so tests that care about it call run_program themselves. A run
// that prints nothing gives a null value, which equals none of the expected objects.
json result_of(const fs::path& program, const std::vector<std::string>& arguments) {
  const auto run = run_program(program, arguments);
  const auto lines = lines_of(run.output);
  return lines.empty() ? json() : lines.back();
}

TEST(WindowsInvoke, UninstallerModeFollowsTheFileNameOnly) {
  TempFolder temp;
  // Each row has its own folder, which keeps the names differing only in case apart. The fourth
  // row puts the word in the folder and not in the file name, and the last is one letter short;
  // neither may count.
  const struct {
    const char* folder;
    const char* name;
    bool expected;
  } cases[] = {
      {"a", "UNINSTALL.EXE", true},
      {"b", "uninstall.exe", true},
      {"c", "korvalis_uninstaller.exe", true},
      {"uninstall", "setup.exe", false},
      {"d", "uninstal.exe", false},
  };
  for (const auto& c : cases) {
    const fs::path copy = copy_invoke(temp / c.folder, c.name);
    EXPECT_EQ(result_of(copy, {"is_uninstaller"}), json({{"ok", c.expected}})) << c.name;
  }
}

// Wine starts nothing from a path past MAX_PATH, so the deepest folder it can run from.
TEST(WindowsInvoke, ModuleFileNameGivesTheFolderOfADeepUnicodePath) {
  TempFolder temp;
  fs::path folder = temp.path() / platform::win32::to_wide("Мои игры ’ 😀");
  // Each round adds a separator and five characters, so a shorter start ends between 200 and 205.
  // With the 14 characters of "\UNINSTALL.EXE" the program path is at most 219, still below
  // MAX_PATH.
  while (folder.native().size() < 200)
    folder /= platform::win32::to_wide("папка");
  const fs::path copy = copy_invoke(folder, "UNINSTALL.EXE");
  EXPECT_EQ(result_of(copy, {"get_current_dir"}), json({{"ok", utf8(folder)}}));
  EXPECT_EQ(result_of(copy, {"is_uninstaller"}), json({{"ok", true}}));
}

TEST(WindowsInvoke, ArgumentsComeFromTheWideCommandLine) {
  const fs::path invoke = testing::invoke_program();
  // The switch is lower-case and stands behind an unrelated argument, and it must still be found.
  EXPECT_EQ(result_of(invoke, {"is_silent_update", "{}", "x", "/s"}), json({{"ok", true}}));
  EXPECT_EQ(result_of(invoke, {"get_install_dir_from_args", "{}", "--install-dir",
                               "C:\\Мои игры\\KORVALIS ’"}),
            json({{"ok", "C:\\Мои игры\\KORVALIS ’"}}));
}

// The error_code overload turns a failed query into false instead of an exception that would end
// the test.
bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

TEST(WindowsInvoke, InstallsFromTheDevelopmentServerAndTheCopyRemovesIt) {
  // Set before the first run, because the child takes the server from the environment it inherits.
  ScopedVariable server("KORVALIS_SERVER_URL", testing::server_address("KORVALIS_TEST_SERVER"));
  TempFolder temp;
  const fs::path folder = temp.path() / platform::win32::to_wide("Игры ’ KORVALIS");
  // Built by the JSON library so that the backslashes of the path are escaped.
  const std::string target = json{{"targetPath", utf8(folder)}}.dump();

  const auto install = run_program(testing::invoke_program(), {"start_installation", target});
  EXPECT_EQ(install.exit_code, 0) << install.output;
  const auto lines = lines_of(install.output);
  // Fatal, because back() and front() below need at least one line.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), json({{"ok", nullptr}})) << install.output;
  EXPECT_EQ(lines.front(),
            json({{"event", "install_status"}, {"payload", "Создание системных директорий..."}}));
  EXPECT_TRUE(present(folder / "korvalis_launcher.exe"));
  EXPECT_TRUE(fs::is_directory(folder / "resources"));
  // Fatal as well: file_size throws for a missing file, and the steps below start this very copy.
  ASSERT_TRUE(present(folder / "uninstall.exe"));
  EXPECT_EQ(fs::file_size(folder / "uninstall.exe"), fs::file_size(testing::invoke_program()));
  EXPECT_EQ(result_of(testing::invoke_program(), {"check_installed", target}),
            json({{"ok", true}}));

  // The copy left behind is the uninstaller: it knows itself and empties its own folder.
  const fs::path uninstaller = folder / "uninstall.exe";
  EXPECT_EQ(result_of(uninstaller, {"is_uninstaller"}), json({{"ok", true}}));
  EXPECT_EQ(result_of(uninstaller, {"get_current_dir"}), json({{"ok", utf8(folder)}}));
  const auto removal = run_program(uninstaller, {"uninstall", target});
  EXPECT_EQ(removal.exit_code, 0) << removal.output;
  // Comparing the whole list catches both a file left behind and an uninstaller that went with the
  // rest.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder))
    left.push_back(utf8(entry.path().filename()));
  EXPECT_EQ(left, std::vector<std::string>{"uninstall.exe"});
}

// The key comes from the environment, as a development build takes it: the signed server's bundle
// installs (its SHA-256 checked by CNG, its signature by libsodium), and the plain server's is
// refused before anything is unpacked.
TEST(WindowsInvoke, InstallsASignedBundleAndRefusesAnUnsignedOneWhenSignaturesAreRequired) {
  // Both variables hold for the whole test, so the two rows run under the same key and the same
  // requirement and differ only in server and folder.
  ScopedVariable key("KORVALIS_BUNDLE_PUBLIC_KEYS",
                     testing::server_address("KORVALIS_TEST_BUNDLE_PUBLIC_KEY"));
  ScopedVariable required("KORVALIS_REQUIRE_SIGNATURE", "ON");
  TempFolder temp;
  const struct {
    const char* server;
    const char* folder;
    json result;
  } cases[] = {
      {"KORVALIS_TEST_SIGNED_SERVER", "signed", json({{"ok", nullptr}})},
      {"KORVALIS_TEST_SERVER", "unsigned", json({{"error", install::texts::kBundleNotSigned}})},
  };
  for (const auto& c : cases) {
    ScopedVariable server("KORVALIS_SERVER_URL", testing::server_address(c.server));
    const fs::path folder = temp / c.folder;
    const std::string target = json{{"targetPath", utf8(folder)}}.dump();
    const auto install = run_program(testing::invoke_program(), {"start_installation", target});
    const auto lines = lines_of(install.output);
    // The check for lines comes first and guards back(). As an expectation it also lets the second
    // row run when the first one fails.
    EXPECT_TRUE(!lines.empty() && lines.back() == c.result) << c.folder << ": " << install.output;
    // Contains asks for the key, not its value, so {"ok": null} counts as success and the launcher
    // must exist. The refused row has only "error", and there the launcher must be absent.
    EXPECT_EQ(present(folder / "korvalis_launcher.exe"), c.result.contains("ok")) << c.folder;
  }
}

// The test's own view of a long path, independent of the product's: the literal form.
std::wstring literal(const fs::path& path) {
  // The prefix makes Win32 take the path as written, without the MAX_PATH limit. Nothing is
  // normalised then, so the path must be absolute and use backslashes.
  return L"\\\\?\\" + path.native();
}

constexpr const char* kLeftTemporary = "~korvalis-unpack.0123456789abcdef.0.tmp";

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW((literal(folder) + L"\\*").c_str(), &found);
  // A folder that cannot be listed looks like an empty one, so callers compare with names they
  // expect or check that the list is not empty.
  if (find == INVALID_HANDLE_VALUE)
    return names;
  // FindFirstFileW has already filled in the first entry, so it is handled before the next one is
  // asked for.
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..")
      names.push_back(platform::win32::from_wide(name));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  // The system promises no order. Expected lists in the tests must therefore be written sorted.
  std::ranges::sort(names);
  return names;
}

// Gives 0 when the file cannot be queried, which no real program's size equals. The high half is
// widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 5 give
// 4294967301.
std::uint64_t size_of(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(literal(file).c_str(), GetFileExInfoStandard, &data))
    return 0;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Installation, update, the guard, the uninstaller copy and the removal, in a folder whose every
// entry lies past the old 260-character limit; resources deeper still.
TEST(WindowsInvoke, InstallsUpdatesAndRemovesPastTheOldPathLimit) {
  ScopedVariable server("KORVALIS_SERVER_URL", testing::server_address("KORVALIS_TEST_SERVER"));
  TempFolder temp;
  fs::path folder = temp.path() / platform::win32::to_wide("Игры ’ KORVALIS");
  // Each round adds 23 characters, separator included, so a shorter start ends between 280 and
  // 302. The folder itself is then past the limit, not just the files in it.
  while (folder.native().size() < 280)
    folder /= platform::win32::to_wide("папка с длинным именем");
  const std::string target = json{{"targetPath", utf8(folder)}}.dump();

  // The temporary is planted after the checks of each round. Its absence therefore proves
  // something only in the update round, and the one planted after the update is left for the
  // removal to clear.
  for (const char* run : {"installation", "update"}) {
    const auto install = run_program(testing::invoke_program(), {"start_installation", target});
    EXPECT_EQ(install.exit_code, 0) << run << ": " << install.output;
    const auto lines = lines_of(install.output);
    EXPECT_TRUE(!lines.empty() && lines.back() == json({{"ok", nullptr}}))
        << run << ": " << install.output;
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"korvalis_launcher.exe", "resources", "uninstall.exe"}))
        << run;
    const auto resources = names_in(folder / "resources");
    EXPECT_FALSE(resources.empty()) << run;
    EXPECT_EQ(std::ranges::count(resources, kLeftTemporary), 0) << run;
    EXPECT_EQ(size_of(folder / "uninstall.exe"), fs::file_size(testing::invoke_program())) << run;
    // A temporary that a killed run left is found and removed by the next one.
    const HANDLE left =
        CreateFileW(literal(folder / "resources" / kLeftTemporary).c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without the file the next round's check would pass for nothing.
    ASSERT_NE(left, INVALID_HANDLE_VALUE);
    // The file was opened with no sharing, so a handle kept open would stop the next run from
    // deleting it.
    CloseHandle(left);
  }
  EXPECT_EQ(system::classify_folder(testing::core_path(folder)), system::FolderKind::Installation);

  // Run from the build's own program, since the copy in the folder lies deeper than Wine can start
  // from.
  const auto removal = run_program(testing::invoke_program(), {"uninstall", target});
  EXPECT_EQ(removal.exit_code, 0) << removal.output;
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"uninstall.exe"});
  // The removal keeps uninstall.exe, so the folder still exists here. Deleting it tries the tree
  // deletion on a long path too, and the query below must then find nothing.
  platform::delete_tree(testing::core_path(folder));
  EXPECT_EQ(GetFileAttributesW(literal(folder).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace korvalis
