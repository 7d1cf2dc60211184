// The rest of the Win32 seam: environment, the large-stack thread, known folders, and the
// removal's file-system facts (read-only files, names compared after lower-casing).
#include <gtest/gtest.h>

#include <array>

#include "core/install/install_folder.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/thread.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/platform/window_corners.hpp"
#include "core/system/folder_cleanup.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

using testing::ScopedVariable;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

TEST(WindowsEnvironment, WideValuesEmptyValuesAndMissingOnes) {
  // Far longer than a MAX_PATH buffer, so the value comes back whole only if the reader asks for
  // the size it needs.
  const std::string long_value(5000, 'v');
  ScopedVariable unicode("KORVALIS_TEST_VALUE", "C:\\Users\\Жанна ’\\AppData\\Roaming 😀");
  // GetEnvironmentVariableW returns 0 for an empty value and for a missing one alike; only the
  // last error tells them apart. The reader must keep the two distinct, as "" and nullopt.
  ScopedVariable empty("KORVALIS_TEST_EMPTY", "");
  ScopedVariable missing("KORVALIS_TEST_MISSING", std::nullopt);
  ScopedVariable longer("KORVALIS_TEST_LONG", long_value);
  EXPECT_EQ(platform::environment_variable("KORVALIS_TEST_VALUE"),
            "C:\\Users\\Жанна ’\\AppData\\Roaming 😀");
  EXPECT_EQ(platform::environment_variable("KORVALIS_TEST_EMPTY"), "");
  EXPECT_EQ(platform::environment_variable("KORVALIS_TEST_MISSING"), std::nullopt);
  EXPECT_EQ(platform::environment_variable("KORVALIS_TEST_LONG"), long_value);
}

// Recursion that needs far more than the 1 MiB of a default thread.
std::size_t deep(std::size_t depth) {
  // Volatile keeps the buffer from being optimised away, and reading it after the inner call keeps
  // the frame alive through the recursion. Depth 1500 makes 1501 frames of at least 4096 bytes,
  // about 6.1 million bytes. Each level above 0 adds 1 unless the low byte of its depth is 1,
  // which gives 1494.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return depth == 0 ? frame[0] : deep(depth - 1) + static_cast<std::size_t>(frame[0] != 1);
}

TEST(WindowsThread, TheWorkGetsTheStackItAskedFor) {
  std::size_t result = 0;
  // The work writes to a local by reference, and the result is read right after the call, so the
  // call must not return before the work is done. Too small a stack would end the whole test
  // program rather than fail an expectation.
  const auto started = platform::run_on_thread_with_stack(
      8 * 1024 * 1024, "generated-context", [&result] { result = deep(1500); });  // ~6 MiB
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_GT(result, 0u);
}

TEST(WindowsKnownFolders, ProfileWindowsAndProgramFilesAreProtected) {
  const auto folders = platform::protected_folders();
  // An unset variable counts as not held, so the test fails instead of passing over it. The value
  // must equal one of the entries; a folder above or below it is not enough.
  auto holds = [&](const char* variable) {
    const auto value = platform::environment_variable(variable);
    return value && std::ranges::find(folders, platform::Path(platform::win32::to_wide(*value))) !=
                        folders.end();
  };
  EXPECT_TRUE(holds("USERPROFILE"));
  EXPECT_TRUE(holds("APPDATA"));
  EXPECT_TRUE(holds("windir"));
  EXPECT_TRUE(holds("ProgramFiles"));
}

TEST(WindowsStartUp, ADllBesideTheExecutableIsNotFoundByName) {
  std::array<wchar_t, MAX_PATH> self{};
  GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
  const fs::path planted = fs::path(self.data()).parent_path() / "korvalis_planted.dll";
  // If the DLL were missing, the failed load by name would prove nothing.
  ASSERT_TRUE(fs::exists(planted));
  // Must come before the load by path: once a module of this name is loaded, asking for the bare
  // name returns it without any search.
  HMODULE by_name = LoadLibraryW(L"korvalis_planted.dll");
  EXPECT_EQ(by_name, nullptr) << "the executable's folder was searched";
  HMODULE by_path = LoadLibraryW(planted.c_str());  // a loadable DLL: only the search skips it
  EXPECT_NE(by_path, nullptr);
  FreeLibrary(by_name);
  FreeLibrary(by_path);
}

// There is no result to check; the test passes when the call returns.
TEST(WindowsCorners, AskingNeverFails) {
  platform::request_rounded_corners(nullptr);  // no window at all: ignored like a refusal
}

// Returns void because ASSERT_TRUE needs it. A failure leaves only this helper, and the calling
// test goes on.
void make_read_only(const fs::path& path) {
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(WindowsRemoval, ReadOnlyEntriesGoAndTheUninstallerStaysInAnyCase) {
  TempFolder temp;
  const fs::path folder = temp / "install";
  write_file(folder / "UNINSTALL.EXE", "MZ uninstaller");
  write_file(folder / "korvalis_launcher.exe", "MZ launcher");
  write_file(folder / "resources/deep/read-only.png", "png");
  write_file(folder / "Жанна.txt", "x");
  // DeleteFileW refuses a read-only file, so the removal has to deal with the attribute, at the
  // top level as well as deep in the tree.
  make_read_only(folder / "korvalis_launcher.exe");
  make_read_only(folder / "resources/deep/read-only.png");
  make_read_only(folder / "Жанна.txt");

  system::empty_installation_folder(testing::core_path(folder));

  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder))
    left.push_back(entry.path().filename());
  // The name must also keep its upper-case spelling.
  EXPECT_EQ(left, std::vector<fs::path>{"UNINSTALL.EXE"});
}

TEST(WindowsPaths, NamesThatAreNoValidUtf16BecomeTextWithoutThrowing) {
  // The rows are a high surrogate without its partner, a low one alone, and a valid pair. Each
  // stray unit becomes one U+FFFD. The first literal is split because a hexadecimal escape would
  // otherwise take the "b" as another digit.
  const struct {
    std::wstring name;
    std::string text;
  } cases[] = {
      {L"a\xD800"
       L"b",
       "a\uFFFDb"},
      {L"\xDC00", "\uFFFD"},
      {L"\xD83D\xDE00 \x0416", "😀 Ж"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::path_to_utf8(platform::Path(c.name)), c.text);
  EXPECT_EQ(platform::path_from_utf8("😀 Ж").native(), L"\xD83D\xDE00 \x0416");
}

// The text FormatMessageW gives for `code`, without its line break.
std::string system_wording(DWORD code) {
  std::array<wchar_t, 512> buffer{};
  // Inserts are ignored because no arguments are passed for placeholders such as %1. On failure
  // the length is 0, the loop below does not run, and the text is empty.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  // "Disk full.\r\n" has 12 characters and is cut to 10.
  while (length > 0 &&
         (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' || buffer[length - 1] == L' '))
    --length;
  return platform::win32::from_wide(std::wstring_view(buffer.data(), length));
}

TEST(WindowsErrorTexts, SystemErrorsAreWordedByTheWideSystemCall) {
  for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_SHARING_VIOLATION}) {
    const std::string text = platform::error_text({static_cast<int>(code), std::system_category()});
    EXPECT_EQ(text, system_wording(code)) << code;
    // Two empty texts would be equal, so this makes sure that the system had a wording at all.
    EXPECT_FALSE(text.empty());
  }
  // A C runtime number is worded as the Win32 error it stands for, not in the C runtime's English.
  EXPECT_EQ(platform::error_text(std::make_error_code(std::errc::no_space_on_device)),
            system_wording(ERROR_DISK_FULL));
}

TEST(WindowsErrorTexts, AFolderOnAMissingDriveFailsWithThePathError) {
  wchar_t letter = L'Q';
  // Walks down from Q to the first letter without a volume, and stops at D at the latest.
  while (letter > L'D' &&
         GetDriveTypeW((std::wstring(1, letter) + L":\\").c_str()) != DRIVE_NO_ROOT_DIR)
    --letter;
  const std::string folder =
      platform::win32::from_wide(std::wstring(1, letter)) + ":\\Games\\KORVALIS";
  const auto made = install::ensure_install_folder(platform::path_from_utf8(folder));
  // Fatal, because error() may be read only when the call has failed.
  ASSERT_FALSE(made);
  // Wine answers "file not found" where Windows answers "path not found"; both are the system's.
  EXPECT_TRUE(made.error() == system_wording(ERROR_PATH_NOT_FOUND) ||
              made.error() == system_wording(ERROR_FILE_NOT_FOUND))
      << made.error();
}

}  // namespace
}  // namespace korvalis
