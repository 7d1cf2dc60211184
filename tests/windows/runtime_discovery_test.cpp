// Where the installer finds the WebView2 runtime as users have it: registered by the updater per
// machine (in the 32-bit view) or per user, in a version folder under the registered location;
// or chosen through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, relative to the executable's folder.
#include <gtest/gtest.h>

#include "tests/support/core_path.hpp"
#include "tests/windows/support/windows_test_support.hpp"
// After <windows.h>, which the one above brings.
#include <knownfolders.h>
#include <shlobj.h>

#include <optional>
#include <string>

#include "cmake/build_paths.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/runtime_loader.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/standin_session.hpp"

namespace korvalis {
namespace {

namespace fs = std::filesystem;
using platform::win32::from_wide;
using testing::ScopedVariable;
using testing::StandInSession;

// Sets up registry keys, folders and the environment as a user's machine may have them, then
// checks which runtime find_runtime picks. install_runtime lays out the files and
// ScopedRegistration writes the matching registry key for the length of a scope; the two are
// independent, so a case can register a version that has no folder. Most checks call find_runtime
// inside the test process, while the last test starts the real installer and asks it over a pipe.
// The registry, environment and current folder outlive a test, so what is changed there has to be
// put back.
constexpr const char* kFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The key is opened in the 64-bit view, so the 32-bit node has to be spelled out in the path.
constexpr const wchar_t* kMachineKey =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kUserKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The updater's registration of one runtime, written into the prefix and removed afterwards.
class ScopedRegistration {
 public:
  ScopedRegistration(HKEY root, const wchar_t* key, const std::wstring& version,
                     const std::optional<fs::path>& location)
      : root_(root), key_(key) {
    HKEY opened = nullptr;
    // A constructor cannot use the ASSERT macros, because they return a value-less return from the
    // function; a failure here is recorded and the test goes on.
    EXPECT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    set(opened, L"pv", version);
    set(opened, L"name", L"Microsoft Edge WebView2 Runtime");
    // Without a location the value is left out altogether, not written empty, which is the case
    // the default folder is meant for.
    if (location)
      set(opened, L"location", location->native());
    RegCloseKey(opened);
  }
  // Deletes the key with its values, in the same view it was created in. Parent keys that were
  // created on the way stay behind.
  ~ScopedRegistration() { RegDeleteKeyExW(root_, key_, KEY_WOW64_64KEY, 0); }
  // A copy would delete the key at its own end, while the original still counted on it.
  ScopedRegistration(const ScopedRegistration&) = delete;
  ScopedRegistration& operator=(const ScopedRegistration&) = delete;

 private:
  static void set(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the closing null: "144.0.3719.77" has 13 characters, so
    // (13 + 1) * 2 = 28.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

  HKEY root_;
  // Only the pointer is kept, so the text must outlive the object; the callers pass constants.
  const wchar_t* key_;
};

// `location`\`version` laid out as the updater installs it, with the stand-in as the runtime.
fs::path install_runtime(const fs::path& location, const std::wstring& version) {
  // The version folder is returned, not the library in it, because that is the folder find_runtime
  // is expected to report.
  const fs::path folder = location / version;
  const fs::path library = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  fs::create_directories(library.parent_path());
  fs::copy_file(
      testing::standin_runtime_folder() / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll",
      library, fs::copy_options::overwrite_existing);
  return folder;
}

// Turns either outcome into one text, so a single comparison covers the folder, the fixed_version
// flag and the error, and a failed check prints something readable.
std::string runtime_text(const std::expected<shell::webview2::Runtime, std::string>& runtime) {
  if (!runtime)
    return "error: " + runtime.error();
  return from_wide(runtime->folder.native()) + (runtime->fixed_version ? " (fixed)" : "");
}

class RuntimeDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = folder_ / "Program Files (x86)/Microsoft/EdgeWebView/Application";
    user_ = folder_ / "AppData/Local/Microsoft/EdgeWebView/Application";
  }

  testing::TempFolder folder_;
  // A folder chosen in the environment of the test run would otherwise decide the cases that are
  // about registrations.
  ScopedVariable no_choice_{kFolderVariable, std::nullopt};
  fs::path machine_;
  fs::path user_;
};

TEST_F(RuntimeDiscovery, RegisteredRuntimesPerMachineFirstThenPerUser) {
  const std::wstring version = L"144.0.3719.77";
  // Both runtimes have the same version on purpose: only the parent folder then tells which
  // registration was used.
  const fs::path machine_runtime = install_runtime(machine_, version);
  const fs::path user_runtime = install_runtime(user_, version);
  const std::string missing = "error: the WebView2 runtime is not installed";

  const struct {
    const char* label;
    std::optional<std::wstring> machine_version;  // registered per machine, and with it
    std::optional<std::wstring> user_version;     // per user
    std::string expected;
  } cases[] = {
      {"nothing registered", std::nullopt, std::nullopt, missing},
      {"per machine only", version, std::nullopt,
       runtime_text(shell::webview2::Runtime{testing::core_path(machine_runtime), false})},
      {"per user only", std::nullopt, version,
       runtime_text(shell::webview2::Runtime{testing::core_path(user_runtime), false})},
      {"both: the machine's wins", version, version,
       runtime_text(shell::webview2::Runtime{testing::core_path(machine_runtime), false})},
      {"machine's version folder missing: the user's", L"145.0.1.2", version,
       runtime_text(shell::webview2::Runtime{testing::core_path(user_runtime), false})},
      {"machine's runtime removed by the updater: the user's", L"0.0.0.0", version,
       runtime_text(shell::webview2::Runtime{testing::core_path(user_runtime), false})},
      {"the only registered version folder missing", L"145.0.1.2", std::nullopt, missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<ScopedRegistration> machine;
    std::optional<ScopedRegistration> user;
    if (c.machine_version)
      machine.emplace(HKEY_LOCAL_MACHINE, kMachineKey, *c.machine_version, machine_);
    if (c.user_version)
      user.emplace(HKEY_CURRENT_USER, kUserKey, *c.user_version, user_);
    EXPECT_EQ(runtime_text(shell::webview2::find_runtime()), c.expected);
  }
}

TEST_F(RuntimeDiscovery, ARegistrationWithoutLocationIsLookedForWhereTheUpdaterInstalls) {
  // A per-user runtime goes under the user's local application data.
  wchar_t* local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const fs::path application = fs::path(local) / L"Microsoft" / L"EdgeWebView" / L"Application";
  // The path above has copied the text, so the buffer the shell allocated can go.
  CoTaskMemFree(local);
  const std::wstring version = L"143.0.9.9";
  const fs::path runtime = install_runtime(application, version);
  {
    // The inner scope ends the registration before the files it refers to are removed.
    ScopedRegistration user(HKEY_CURRENT_USER, kUserKey, version, std::nullopt);
    EXPECT_EQ(runtime_text(shell::webview2::find_runtime()),
              runtime_text(shell::webview2::Runtime{testing::core_path(runtime), false}));
  }
  // Unlike the other tests, this one installs outside folder_, so the EdgeWebView tree is removed
  // explicitly.
  fs::remove_all(application.parent_path());
}

TEST_F(RuntimeDiscovery, ARelativeChosenFolderCountsFromTheExecutablesFolder) {
  wchar_t executable[MAX_PATH]{};
  // find_runtime runs in this process, so the executable whose folder counts is the test program
  // itself.
  GetModuleFileNameW(nullptr, executable, MAX_PATH);
  const fs::path runtime = testing::standin_runtime_folder();
  const fs::path relative = fs::relative(runtime, fs::path(executable).parent_path());
  ASSERT_TRUE(relative.is_relative()) << relative.string();
  // The current folder is elsewhere, so a value taken from there would miss.
  const fs::path current = fs::current_path();
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().c_str()));
  ScopedVariable chosen(kFolderVariable, from_wide(relative.native()));
  const auto found = shell::webview2::find_runtime();
  // The current folder belongs to the whole process, so it is restored before the assertion below
  // can leave the test early.
  SetCurrentDirectoryW(current.c_str());
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->fixed_version);
  // Compares the folders themselves, so a result still spelled with ".." passes; that it is
  // absolute is checked separately.
  EXPECT_TRUE(fs::equivalent(testing::std_path(found->folder), runtime))
      << from_wide(found->folder.native());
  EXPECT_TRUE(found->folder.is_absolute()) << from_wide(found->folder.native());
}

// The real installer with only a per-user registration, as a runtime installed without
// administrator rights leaves it, opens its page on that runtime.
TEST_F(RuntimeDiscovery, TheInstallerStartsOnAPerUserRuntime) {
  const std::wstring version = L"144.0.3719.77";
  install_runtime(user_, version);
  ScopedRegistration user(HKEY_CURRENT_USER, kUserKey, version, user_);
  const std::wstring pipe = StandInSession::unique_pipe_name();
  // Has to be set before CreateProcessW: with no environment block passed, the child gets a copy
  // of this one as it starts.
  ScopedVariable pipe_variable("KORVALIS_STANDIN_PIPE", from_wide(pipe));

  const fs::path program = testing::build_output(build_paths::kInstaller);
  // CreateProcessW may write into the command line, so it needs a buffer of its own; the quotes
  // keep a path with spaces in one piece.
  std::wstring command_line = L"\"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
      << GetLastError();
  {
    StandInSession session(StandInSession::InProcess{}, pipe);
    const auto state = session.state();
    EXPECT_EQ(state["environment"]["runtimeType"], 0) << state.dump();
    session.close_window();
  }
  // An installer still running at this point is ended at once. TerminateProcess does not wait for
  // the end, hence the second wait before the handles are closed.
  if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
    TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

}  // namespace
}  // namespace korvalis
