// Whole installations through WinHTTP against the loopback servers of scripts/windows/test.sh,
// one fault per row: the error the page shows, no success claimed, and what the folder holds;
// and the main rows of the transfer faults' table. The faults of the file system that Wine
// cannot make (a full disk, a folder root cannot write to) are in the table of the Linux build.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/install/download/http_client.hpp"
#include "core/install/pipeline.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/paths.hpp"
#include "tests/install/fault_outcome.hpp"
#include "tests/install/ranged_bundles.hpp"
#include "tests/install/transfer_faults.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using testing::kDownloadingStatus;
using testing::kRequestingUnversionedStatus;
using testing::kUnpackingStatus;
using testing::server_address;

const std::string kRequesting = testing::requesting_status("1.0.0");  // the servers' version
const std::string kOldLauncher = "MZ the launcher that runs";

struct Fault {
  std::string name;
  const char* server;  // the variable that holds its address
  std::string path;    // below the address, where the maker's server starts
  std::chrono::milliseconds limit;
  std::string text;  // the error up to its description
  std::string last_status;
  bool launcher_running;  // an earlier launcher is in the folder, its file open
  std::vector<std::string> folder_after;
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

constexpr std::chrono::seconds kGenerous{60};

// clang-format off
const Fault kFaults[] = {
    // WinHTTP takes a chunked body that stops without its last chunk for a whole one and has
    // no way to say otherwise; the archive it makes is what is refused.
    {"ConnectionDroppedMidChunkedBody", "KORVALIS_TEST_SERVER", "/faults/cut", kGenerous,
     "Ошибка чтения архива: ", kUnpackingStatus, false, {}},
    {"BodyLongerThanAnnounced", "KORVALIS_TEST_SERVER", "/faults/long", kGenerous,
     "Ошибка чтения архива: ", kUnpackingStatus, false, {}},
    {"UntrustedCertificate", "KORVALIS_TEST_UNTRUSTED_SERVER", "", kGenerous,
     "Ошибка загрузки лаунчера: ", kRequestingUnversionedStatus, false, {}},
    {"RedirectToHttp", "KORVALIS_TEST_SERVER", "/faults/to-http", kGenerous,
     "Ошибка загрузки лаунчера: ", kRequesting, false, {}},
    {"NameThatDoesNotResolve", nullptr, "https://korvalis-maker.invalid", kGenerous,
     "Ошибка загрузки лаунчера: ", kRequestingUnversionedStatus, false, {}},
    // The running launcher keeps its file, whole; nothing of the new one is left beside it. It
    // fails only after the waits, which the status line last told of.
    {"LauncherFileHeldOpen", "KORVALIS_TEST_SERVER", "", kGenerous,
     "Ошибка создания файла: ", "Файл korvalis_launcher.exe занят другой программой, ждём...", true,
     {"korvalis_launcher.exe", "resources/", "resources/config/", "resources/data/"}},
};
// clang-format on

// The file open as a running program's is: others may read it, not replace or delete it.
class OpenFile {
 public:
  explicit OpenFile(const fs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  HANDLE handle_;
};

class WindowsFaultTable : public ::testing::TestWithParam<Fault> {};

TEST_P(WindowsFaultTable, EndsTheRunWithItsErrorAndLeavesTheFolderAsItStood) {
  const Fault& fault = GetParam();
  testing::TempFolder temp;
  const fs::path folder = temp / "KORVALIS";
  const fs::path launcher = folder / "korvalis_launcher.exe";
  std::optional<OpenFile> running;
  if (fault.launcher_running) {
    testing::write_file(launcher, kOldLauncher);
    running.emplace(launcher);
  }
  InstallConfig config;
  config.server_base_url =
      fault.server == nullptr ? fault.path : server_address(fault.server) + fault.path;
  config.request_time_limit = fault.limit;
  config.pause = std::chrono::milliseconds(0);
  config.retry_wait = std::chrono::milliseconds(10);
  config.held_file_wait = std::chrono::milliseconds(1);

  testing::RecordingSink events;
  const auto installed =
      start_installation(events, platform::path_to_utf8(testing::core_path(folder)), config);
  running.reset();

  const std::string detail = testing::failure_detail(installed, fault.text);
  testing::expect_no_success_claimed(events.events(), fault.last_status);
  EXPECT_EQ(testing::folder_entries(folder), fault.folder_after);
  if (fault.launcher_running) {
    EXPECT_EQ(testing::read_file(launcher), kOldLauncher);
    // Worded by the system in the user's language, for the error of the move that failed, and
    // followed by who may hold the file.
    EXPECT_TRUE(
        detail.starts_with(
            platform::error_text({ERROR_SHARING_VIOLATION, std::system_category()})) ||
        detail.starts_with(platform::error_text({ERROR_ACCESS_DENIED, std::system_category()})))
        << detail;
    EXPECT_TRUE(detail.ends_with(" проверяет антивирус.") || detail.ends_with("».")) << detail;
  }
}

INSTANTIATE_TEST_SUITE_P(Installation, WindowsFaultTable, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return info.param.name;
                         });

// The dev server's demo launcher, which every successful row must install byte for byte.
const std::string kDemoLauncher =
    "MZ KORVALIS demo launcher: a stand-in for the real one, built for development.\n";

// A GET through WinHTTP whose whole body comes back, for the server's own records.
std::string fetch(const std::string& url) {
  auto client = make_http_client({});
  EXPECT_TRUE(client);
  struct Body final : ResponseReceiver {
    bool accept_head(const ResponseHead& head) override { return head.status == 200; }
    bool receive_chunk(std::span<const char> chunk) override {
      text.append(chunk.data(), chunk.size());
      return true;
    }
    std::string text;
  } body;
  EXPECT_TRUE(client && (*client)->get({url, {}, BodyTimeLimit::Total}, body));
  return body.text;
}

std::vector<testing::SeenBundleRequest> seen_requests(const std::string& faults) {
  std::vector<testing::SeenBundleRequest> requests;
  for (const auto& request : nlohmann::json::parse(fetch(faults + "/seen"))) {
    const auto text = [&](const char* name) { return request[name].get<std::string>(); };
    requests.push_back({text("path"), text("range"), text("if_range"), text("cache_control")});
  }
  return requests;
}

std::vector<testing::TransferFault> main_rows() {
  std::vector<testing::TransferFault> rows;
  for (const testing::TransferFault& fault : testing::kTransferFaults) {
    if (fault.main)
      rows.push_back(fault);
  }
  return rows;
}

class WindowsTransferFaultTable : public ::testing::TestWithParam<testing::TransferFault> {};

TEST_P(WindowsTransferFaultTable, EndsAsTheRowSaysAfterTheRequestsItNames) {
  testing::TransferFault fault = GetParam();
  // The signed server's demo bundle is signed by the key the test command made.
  const std::string server = server_address(
      testing::is_signed(fault) ? "KORVALIS_TEST_SIGNED_SERVER" : "KORVALIS_TEST_SERVER");
  const auto announced =
      nlohmann::json::parse(fetch(server + "/faults/checked/api/launcher-version"));
  testing::expand_resumptions(fault, announced["size"].get<std::size_t>());
  testing::TempFolder temp;
  const fs::path folder = temp / "KORVALIS";
  const std::string faults = server + "/faults/" + fault.script;
  InstallConfig config;
  config.server_base_url = faults;
  config.request_time_limit = fault.head_limit;
  config.pause = std::chrono::milliseconds(0);
  config.stall_limit = fault.stall_limit;
  config.retry_wait = std::chrono::milliseconds(10);
  config.trust = {{server_address("KORVALIS_TEST_BUNDLE_PUBLIC_KEY")}, false};

  testing::RecordingSink events;
  const auto installed =
      start_installation(events, platform::path_to_utf8(testing::core_path(folder)), config);
  testing::expect_transfer_run(fault, installed, events.events(), seen_requests(faults), folder,
                               kDemoLauncher);
}

INSTANTIATE_TEST_SUITE_P(Download, WindowsTransferFaultTable, ::testing::ValuesIn(main_rows()),
                         [](const ::testing::TestParamInfo<testing::TransferFault>& info) {
                           return info.param.name;
                         });

// Installations by ranges through WinHTTP, from the development server that holds the new
// edition of the ranged bundles with its manifest: the folder ends as a full install of it, and
// the server saw single ranges guarded by the first answer's ETag, or the full download.
struct RangedRow {
  std::string name;
  std::string script;
  bool old_edition_installed;
  bool full_download;
  bool launcher_running = false;  // its file open as a running program's
};

void PrintTo(const RangedRow& row, std::ostream* out) {
  *out << row.name;
}

// clang-format off
const RangedRow kRangedRows[] = {
    {"UpdateFetchesOnlyTheChangedEntries", "manifest", true, false},
    // Each row its own script: the server lists the requests made under one.
    {"FirstInstallThroughRanges", "manifest+trickle-0", false, false},
    {"CutRangeGoesOnFromItsLastByte", "manifest+drop-at-400000", false, false},
    {"RangeIgnoredTakesTheFullDownload", "manifest+ignore-range", true, true},
    {"RangeRefusedTakesTheFullDownload", "manifest+range-refused", true, true},
    {"RangeNotImplementedTakesTheFullDownload", "manifest+range-501", true, true},
    // The editions share their launcher: it is kept, so its file need not be free.
    {"UnchangedLauncherIsKeptWhileItRuns", "manifest+trickle-0+trickle-0", true, false, true},
};
// clang-format on

testing::InstalledFiles files_in(const fs::path& folder) {
  testing::InstalledFiles files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_regular_file() && path != "uninstall.exe")
      files[path] = testing::read_file(entry.path());
  }
  return files;
}

class WindowsRangedTable : public ::testing::TestWithParam<RangedRow> {};

TEST_P(WindowsRangedTable, EndsWithTheNewEditionWhole) {
  const RangedRow& row = GetParam();
  testing::TempFolder temp;
  const fs::path folder = temp / "KORVALIS";
  fs::create_directories(folder);
  if (row.old_edition_installed) {
    for (const auto& [path, content] : testing::installed_files(testing::edition_items('o')))
      testing::write_file(folder / fs::path(path).make_preferred(), content);
  }
  std::optional<OpenFile> running;
  if (row.launcher_running)
    running.emplace(folder / "korvalis_launcher.exe");
  const std::string faults =
      server_address("KORVALIS_TEST_RANGED_SERVER") + "/faults/" + row.script;
  InstallConfig config;
  config.server_base_url = faults;
  config.request_time_limit = std::chrono::seconds(20);
  config.pause = std::chrono::milliseconds(0);
  config.stall_limit = std::chrono::seconds(1);
  config.retry_wait = std::chrono::milliseconds(10);

  testing::RecordingSink events;
  const auto installed =
      start_installation(events, platform::path_to_utf8(testing::core_path(folder)), config);

  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(files_in(folder) == testing::installed_files(testing::edition_items('n')))
      << "the folder is not a full install of the bundle";
  const auto seen = nlohmann::json::parse(fetch(faults + "/seen"));
  ASSERT_FALSE(seen.empty());
  bool whole = false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const std::string range = seen[i]["range"].get<std::string>();
    whole = whole || range.empty();
    if (row.full_download)
      continue;
    EXPECT_TRUE(range.starts_with("bytes=") && !range.ends_with("-")) << range;
    EXPECT_EQ(seen[i]["accept_encoding"].get<std::string>(), "identity");
    EXPECT_EQ(seen[i]["if_range"].get<std::string>().empty(), i == 0) << "request " << i;
  }
  EXPECT_EQ(whole, row.full_download);
  testing::expect_progress_back_only_on_restart(events.events());
}

INSTANTIATE_TEST_SUITE_P(Ranges, WindowsRangedTable, ::testing::ValuesIn(kRangedRows),
                         [](const ::testing::TestParamInfo<RangedRow>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace korvalis::install
