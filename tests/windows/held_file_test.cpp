// Files held by another program and small drives, as users' machines have them: a process that
// holds the launcher or the uninstaller without sharing, as a scanner does, for 2 s and for 30 s; a
// drive mapped onto a small tmpfs by scripts/windows/test.sh. Whole installations against the
// loopback server.
#include <gtest/gtest.h>

#include <array>

#include "cmake/build_paths.hpp"
#include "core/install/held_file_messages.hpp"
#include "core/install/pipeline.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/free_space.hpp"
#include "core/platform/held_files.hpp"
#include "core/platform/paths.hpp"
#include "tests/install/fault_outcome.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::status;

const std::string kDemoLauncher =
    "MZ KORVALIS demo launcher: a stand-in for the real one, built for development.\n";
const std::string kHeldStatus = "Файл korvalis_launcher.exe занят другой программой, ждём...";

TEST(WindowsHeldFiles, TheRefusalsOfAHeldFileAreWorthWaitingFor) {
  const struct {
    DWORD code;
    platform::FileRefusal refusal;
  } cases[] = {
      {ERROR_SHARING_VIOLATION, platform::FileRefusal::Sharing},
      {ERROR_LOCK_VIOLATION, platform::FileRefusal::Lock},
      {ERROR_ACCESS_DENIED, platform::FileRefusal::AccessDenied},
      {ERROR_FILE_NOT_FOUND, platform::FileRefusal::Other},
      {ERROR_DISK_FULL, platform::FileRefusal::Other},  // a full disk is never retried
      {ERROR_HANDLE_DISK_FULL, platform::FileRefusal::Other},
      {ERROR_WRITE_PROTECT, platform::FileRefusal::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::refusal_of({static_cast<int>(c.code), std::system_category()}), c.refusal)
        << c.code;
  // The C runtime's numbers mean nothing here: its EACCES (13) is ERROR_INVALID_DATA's value.
  EXPECT_EQ(platform::refusal_of(std::make_error_code(std::errc::permission_denied)),
            platform::FileRefusal::Other);
}

// The stand-in scanner: holds the file from construction, without sharing, for `time` from
// start_clock() on.
class Holder {
 public:
  Holder(const fs::path& file, std::chrono::milliseconds time) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    HANDLE read_end = nullptr;
    if (!CreatePipe(&output_, &write_end, &inheritable, 0) ||
        !CreatePipe(&read_end, &input_, &inheritable, 0)) {
      ADD_FAILURE() << "no pipe: " << GetLastError();
      return;
    }
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    const fs::path program = testing::build_output(build_paths::kFileHolder);
    std::wstring command_line = L"\"" + program.native() + L"\" \"" + file.native() + L"\" " +
                                std::to_wstring(time.count());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &process_);
    CloseHandle(write_end);
    CloseHandle(read_end);
    if (!started) {
      ADD_FAILURE() << "cannot start the holder: " << GetLastError();
      return;
    }
    // Its line comes once it holds the file (in text mode: "\r\n"); the pipe ends without it
    // when it could not.
    std::array<char, 16> line{};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(output_, line.data(), static_cast<DWORD>(line.size()), &read, nullptr) &&
                std::string(line.data(), read).starts_with("held"))
        << "the holder could not open " << file.string();
  }
  ~Holder() {
    end();
    start_clock();
    if (output_ != nullptr)
      CloseHandle(output_);
  }

  // The time held counts from here; a second call does nothing.
  void start_clock() {
    if (input_ == nullptr)
      return;
    DWORD written = 0;
    WriteFile(input_, "\n", 1, &written, nullptr);
    CloseHandle(input_);
    input_ = nullptr;
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool still_holding() const {
    return process_.hProcess != nullptr &&
           WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }

  // Lets the file go at once.
  void end() {
    if (process_.hProcess == nullptr)
      return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
  }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE output_ = nullptr;
  HANDLE input_ = nullptr;
};

// Keeps the events, and starts the holder's clock when the installation says it waits.
class WaitWatchingSink final : public EventSink {
 public:
  explicit WaitWatchingSink(Holder& holder) : holder_(holder) {}
  void emit(std::string_view event, const nlohmann::json& payload) override {
    if (payload.is_string() &&
        payload.get<std::string>().ends_with(" занят другой программой, ждём..."))
      holder_.start_clock();
    recorded_.emit(event, payload);
  }
  std::vector<testing::RecordedEvent> events() const { return recorded_.events(); }
  std::vector<testing::RecordedEvent> statuses() const {
    std::vector<testing::RecordedEvent> statuses;
    for (const auto& event : recorded_.events()) {
      if (event.name == kInstallStatusEvent)
        statuses.push_back(event);
    }
    return statuses;
  }

 private:
  Holder& holder_;
  testing::RecordingSink recorded_;
};

class WindowsHeldLauncher : public ::testing::Test {
 protected:
  WindowsHeldLauncher() { testing::write_file(launcher, "MZ the old launcher"); }

  std::expected<void, std::string> install(EventSink& events,
                                           std::chrono::milliseconds held_file_wait) {
    InstallConfig config;
    config.server_base_url = testing::server_address("KORVALIS_TEST_SERVER");
    config.pause = 0ms;
    config.retry_wait = 10ms;
    config.held_file_wait = held_file_wait;
    return start_installation(events, platform::path_to_utf8(testing::core_path(folder)), config);
  }

  testing::TempFolder temp;
  fs::path folder = temp / "KORVALIS";
  fs::path launcher = folder / "korvalis_launcher.exe";
};

// With the waits the installer ships with, a scan that holds a file for 2 s of them is
// outlasted: the launcher that the unpacking moves into place, and the uninstaller copied over.
TEST_F(WindowsHeldLauncher, HeldForTwoSecondsIsWaitedForAndReplaced) {
  const fs::path uninstaller = folder / "uninstall.exe";
  const struct {
    fs::path file;
    std::string stage_status;
  } cases[] = {
      {launcher, testing::kUnpackingStatus},
      {uninstaller, "Настройка компонентов..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    testing::write_file(uninstaller, "MZ the old uninstaller");
    Holder holder(c.file, 2s);
    WaitWatchingSink events(holder);
    const auto installed = install(events, platform::kFirstHeldFileWait);
    ASSERT_TRUE(installed) << installed.error();
    holder.end();
    EXPECT_EQ(testing::read_file(launcher), kDemoLauncher);
    // The running program: this test's.
    std::array<wchar_t, MAX_PATH> running{};
    GetModuleFileNameW(nullptr, running.data(), static_cast<DWORD>(running.size()));
    EXPECT_EQ(fs::file_size(uninstaller), fs::file_size(running.data()));
    const auto seen = events.statuses();
    const std::string waiting = held_file_status(c.file.filename().string());
    const auto said = std::ranges::find(seen, status(waiting));
    ASSERT_NE(said, seen.end()) << "the status line never said it waits";
    ASSERT_NE(said + 1, seen.end());
    EXPECT_EQ(*(said + 1), status(c.stage_status));
  }
}

// Held for 30 s, past the waits (shortened here to about 2.5 s, to keep the suite quick): the
// run fails with the usual text and who may hold the file, while the holder still holds it.
TEST_F(WindowsHeldLauncher, HeldLongerFailsWithTheTextWhileItIsStillHeld) {
  Holder holder(launcher, 30s);
  WaitWatchingSink events(holder);
  const std::array held{testing::core_path(launcher)};
  const std::vector<std::string> holders = platform::programs_holding(held);
  const auto installed = install(events, 10ms);
  EXPECT_TRUE(holder.still_holding());
  holder.end();
  // Windows refuses the replacement of a file held so as a sharing violation, Wine as access
  // denied (so the copy is tried, and refused too).
  const std::string detail = testing::failure_detail(installed, "Ошибка создания файла: ");
  const auto worded = [&](DWORD code) {
    return with_holder_note(platform::error_text({static_cast<int>(code), std::system_category()}),
                            "korvalis_launcher.exe", holders);
  };
  EXPECT_TRUE(detail == worded(ERROR_SHARING_VIOLATION) || detail == worded(ERROR_ACCESS_DENIED))
      << detail;
  // Wine's Restart Manager names nobody; Windows names the holder.
  EXPECT_TRUE(holders.empty() || holders == std::vector<std::string>{"korvalis_file_holder.exe"})
      << holders.size();
  testing::expect_no_success_claimed(events.events(), kHeldStatus);
  EXPECT_EQ(testing::read_file(launcher), "MZ the old launcher");
  EXPECT_EQ(testing::folder_entries(folder),
            (std::vector<std::string>{"korvalis_launcher.exe", "resources/", "resources/config/",
                                      "resources/data/"}));
}

// The drive scripts/windows/test.sh maps onto a 16 MiB tmpfs, when root could mount one.
TEST(WindowsFreeSpace, ASmallDriveFailsTheInstallationBeforeAnythingIsWritten) {
  const auto drive = platform::environment_variable("KORVALIS_TEST_SMALL_DRIVE");
  if (!drive || drive->empty())
    GTEST_SKIP() << "no small drive: scripts/windows/test.sh maps one where it may mount a tmpfs";
  const fs::path folder = fs::path(*drive + "\\KORVALIS");
  EXPECT_EQ(platform::free_space(testing::core_path(fs::path(*drive + "\\"))), 16u << 20);

  InstallConfig config;
  config.server_base_url = testing::server_address("KORVALIS_TEST_SERVER");
  config.pause = 0ms;
  testing::RecordingSink events;
  const auto installed =
      start_installation(events, platform::path_to_utf8(testing::core_path(folder)), config);
  EXPECT_EQ(installed,
            std::unexpected(std::string(
                "Недостаточно места на диске: для установки нужно 65 МБ, свободно 16 МБ")));
  testing::expect_no_success_claimed(events.events(), testing::kUnpackingStatus);
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace korvalis::install
