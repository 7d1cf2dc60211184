// Whole installations against a loopback server or a machine that misbehaves, one fault per
// row: the error the page shows, no success claimed, and what the folder holds afterwards; and
// the table of transfer faults that a download goes on through or ends with.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <optional>

#include "cmake/build_paths.hpp"
#include "core/install/pipeline.hpp"
#include "tests/install/fault_conditions.hpp"
#include "tests/install/fault_outcome.hpp"
#include "tests/install/maker_server.hpp"
#include "tests/install/minisign_tool.hpp"
#include "tests/install/recording_sink.hpp"
#include "tests/install/transfer_faults.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/dev_server/fault_routes.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeMakerServer;

constexpr std::size_t kLauncherSize = 256 * 1024;
constexpr std::uint64_t kFileSizeLimit = 64 * 1024;

// Stored, so that the launcher takes its full size on disk and in transfer.
const std::string kBundle =
    testing::make_zip({{"korvalis_launcher.exe", "MZ" + std::string(kLauncherSize - 2, 'x')},
                       {"resources/a.png", "A"}});

// One run: the servers, the settings and folder it installs with, and whatever holds the fault.
struct FaultRun {
  FaultRun(const FakeMakerServer& server, const testing::TestServer& faulty, fs::path target)
      : faults(faulty), config(server.config()), folder(std::move(target)) {}

  const testing::TestServer& faults;  // the development server's fault routes
  InstallConfig config;
  fs::path folder;
  std::unique_ptr<testing::FileSizeLimit> size_limit;
  std::unique_ptr<testing::UnwritableFolder> unwritable;
  std::string detail;  // the exact description after the text, where the system gives it
};

using Arrange = std::function<std::optional<std::string>(FaultRun&)>;  // a reason to skip

struct Fault {
  std::string name;
  Arrange arrange;
  std::string text;                       // the error up to its placeholder
  std::string last_status;                // where the run stopped
  std::vector<std::string> folder_after;  // entries of the folder; folders end in "/"
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

// The installation talks to a maker's server whose bundle download fails as `kind` says,
// with short limits and waits: such a fault is retried before it ends the run.
Arrange faulty_server(std::string kind) {
  return [kind](FaultRun& run) -> std::optional<std::string> {
    run.config.server_base_url = run.faults.url("/faults/" + kind);
    run.config.extra_ca_file = run.faults.ca_file();
    run.config.stall_limit = 300ms;
    run.config.retry_wait = 10ms;
    return std::nullopt;
  };
}

std::optional<std::string> full_disk(FaultRun& run) {
  auto limit = testing::FileSizeLimit::apply(kFileSizeLimit);
  if (!limit)
    return "no file-size limit here: " + limit.error();
  run.detail = (*limit)->error().message();
  run.size_limit = std::move(*limit);
  return std::nullopt;
}

std::optional<std::string> unwritable_folder(FaultRun& run) {
  fs::create_directories(run.folder);
  auto unwritable = testing::UnwritableFolder::apply(run.folder);
  if (!unwritable)
    return "no way to make a folder unwritable here: " + unwritable.error();
  run.detail = (*unwritable)->error().message();
  run.unwritable = std::move(*unwritable);
  return std::nullopt;
}

// Windows refuses to replace a running executable; a folder in its place is refused alike.
std::optional<std::string> launcher_taken(FaultRun& run) {
  fs::create_directories(run.folder / "korvalis_launcher.exe");
  run.detail = std::make_error_code(std::errc::is_a_directory).message();
  return std::nullopt;
}

const std::string& kDownloading = testing::kDownloadingStatus;
const std::string& kRequestingUnversioned = testing::kRequestingUnversionedStatus;
const std::string& kUnpacking = testing::kUnpackingStatus;
const std::string kRequesting = testing::requesting_status("2.0.0");

std::optional<std::string> trust_nothing_extra(FaultRun& run) {
  run.config.extra_ca_file.reset();
  return std::nullopt;
}

std::optional<std::string> unresolvable_server(FaultRun& run) {
  run.config.server_base_url = "https://korvalis-maker.invalid";
  return std::nullopt;
}

const Fault kFaults[] = {
    // Without validators each retry starts over and gets as far: after five the run ends.
    {"ConnectionDroppedMidChunkedBodyEveryTime",
     faulty_server("cut"),
     "Ошибка загрузки: ",
     kDownloading,
     {}},
    {"BodyLongerThanAnnounced", faulty_server("long"), "Ошибка чтения архива: ", kUnpacking, {}},
    {"UntrustedCertificate",
     trust_nothing_extra,
     "Ошибка загрузки лаунчера: ",
     kRequestingUnversioned,
     {}},
    {"RedirectToHttp", faulty_server("to-http"), "Ошибка загрузки лаунчера: ", kRequesting, {}},
    {"NameThatDoesNotResolve",
     unresolvable_server,
     "Ошибка загрузки лаунчера: ",
     kRequestingUnversioned,
     {}},
    // No file is left half-written; the resource's folder was made while the launcher failed.
    {"DiskFullWhileUnpacking", full_disk, "Ошибка распаковки exe: ", kUnpacking, {"resources/"}},
    {"ReadOnlyTargetFolder", unwritable_folder, "Ошибка создания файла: ", kUnpacking, {}},
    {"LauncherFileTaken",
     launcher_taken,
     "Ошибка создания файла: ",
     kUnpacking,
     {"korvalis_launcher.exe/", "resources/"}},
};

class FaultTable : public ::testing::TestWithParam<Fault> {
 protected:
  // One server for the whole table: its certificates take a while to make.
  static void SetUpTestSuite() {
    temp_ = new testing::TempFolder();
    programs_ = new testing::RecordingPrograms(temp_->path(), {"powershell"});
    maker_ = new FakeMakerServer(temp_->path());
    faults_ = new testing::TestServer(*temp_ / "faults");
    routes_ = new dev::FaultRoutes(faults_->stopping_flag(), kBundle, "2.0.0");
    routes_->add_to(faults_->routes());
    faults_->start();
  }
  static void TearDownTestSuite() {
    programs_->starts(std::size(kFaults));  // the registration stand-ins log after the runs
    delete faults_;
    delete routes_;
    delete maker_;
    delete programs_;
    delete temp_;
  }

  static inline testing::TempFolder* temp_ = nullptr;
  static inline testing::RecordingPrograms* programs_ = nullptr;
  static inline FakeMakerServer* maker_ = nullptr;
  static inline testing::TestServer* faults_ = nullptr;
  static inline dev::FaultRoutes* routes_ = nullptr;
};

TEST_P(FaultTable, EndsTheRunWithItsErrorAndLeavesTheFolderAsItStood) {
  const Fault& fault = GetParam();
  maker_->serve(kBundle);
  FaultRun run(*maker_, *faults_, *temp_ / fault.name);
  if (auto reason = fault.arrange(run))
    GTEST_SKIP() << *reason;

  testing::RecordingSink events;
  const auto installed = start_installation(events, run.folder.string(), run.config);
  run.size_limit.reset();
  run.unwritable.reset();

  const std::string detail = testing::failure_detail(installed, fault.text);
  if (!run.detail.empty()) {
    EXPECT_EQ(detail, run.detail);
  }
  testing::expect_no_success_claimed(events.events(), fault.last_status);
  EXPECT_EQ(testing::folder_entries(run.folder), fault.folder_after);
}

INSTANTIATE_TEST_SUITE_P(Installation, FaultTable, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return info.param.name;
                         });

// A launcher whose bytes differ along its length, so that a part put in the wrong place shows.
std::string patterned_launcher(std::size_t size) {
  std::string bytes = "MZ";
  for (std::size_t i = 2; i < size; ++i)
    bytes += static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

const std::string kTransferLauncher = patterned_launcher(60 * 1024);
const std::string kTransferBundle =
    testing::make_zip({{"korvalis_launcher.exe", kTransferLauncher}, {"resources/a.png", "A"}});

class TransferFaultTable : public ::testing::TestWithParam<testing::TransferFault> {
 protected:
  static void SetUpTestSuite() {
    temp_ = new testing::TempFolder();
    programs_ = new testing::RecordingPrograms(temp_->path(), {"powershell"});
    server_ = new testing::TestServer(*temp_ / "server");
    routes_ = new dev::FaultRoutes(server_->stopping_flag(), kTransferBundle, "2.0.0");
    const testing::MinisignTool minisign(*temp_ / "keys");
    key_ = minisign.make_key("maker");
    routes_->sign_with(minisign.sign("maker", kTransferBundle, "version:2.0.0"));
    routes_->add_to(server_->routes());
    server_->start();
  }
  static void TearDownTestSuite() {
    programs_->starts(std::size(testing::kTransferFaults));
    delete server_;
    delete routes_;
    delete programs_;
    delete temp_;
  }

  static std::vector<testing::SeenBundleRequest> seen(const std::string& script) {
    std::vector<testing::SeenBundleRequest> requests;
    for (const dev::SeenRequest& request : routes_->seen(script))
      requests.push_back({request.path, request.range, request.if_range, request.cache_control});
    return requests;
  }

  static inline testing::TempFolder* temp_ = nullptr;
  static inline testing::RecordingPrograms* programs_ = nullptr;
  static inline testing::TestServer* server_ = nullptr;
  static inline dev::FaultRoutes* routes_ = nullptr;
  static inline std::string key_;
};

TEST_P(TransferFaultTable, EndsAsTheRowSaysAfterTheRequestsItNames) {
  testing::TransferFault fault = GetParam();
  testing::expand_resumptions(fault, kTransferBundle.size());
  const fs::path folder = *temp_ / fault.name;
  InstallConfig config{.server_base_url = server_->url("/faults/" + fault.script),
                       .extra_ca_file = server_->ca_file(),
                       .request_time_limit = fault.head_limit,
                       .pause = 0ms,
                       .stall_limit = fault.stall_limit,
                       .retry_wait = 10ms,
                       .trust = {{key_}, false}};

  testing::RecordingSink events;
  const auto installed = start_installation(events, folder.string(), config);
  testing::expect_transfer_run(fault, installed, events.events(), seen(fault.script), folder,
                               kTransferLauncher);
}

// The real command with a development build's environment: without the stall limit from it a
// stall would take a minute, without the retry delay the five waits half a minute; the child is
// stopped long before either.
TEST_F(TransferFaultTable, DevelopmentBuildsTakeTheStallLimitAndRetryDelayFromTheEnvironment) {
  if (!KORVALIS_INVOKE_READS_ENVIRONMENT)
    GTEST_SKIP() << "korvalis-invoke of this build ignores the environment";
  const fs::path folder = *temp_ / "from-environment";
  setenv("KORVALIS_SERVER_URL", server_->url("/faults/stall").c_str(), 1);
  setenv("KORVALIS_CA_FILE", server_->ca_file().c_str(), 1);
  setenv("KORVALIS_HTTP_STALL_LIMIT_MS", "300", 1);
  setenv("KORVALIS_HTTP_RETRY_DELAY_MS", "5", 1);
  const std::string command = std::string("timeout 20 '") + build_paths::kInvoke +
                              "' start_installation '{\"targetPath\": \"" + folder.string() +
                              "\"}' > '" + (*temp_ / "environment.txt").string() + "'";
  const int exit_status = std::system(command.c_str());
  for (const char* name : {"KORVALIS_SERVER_URL", "KORVALIS_CA_FILE",
                           "KORVALIS_HTTP_STALL_LIMIT_MS", "KORVALIS_HTTP_RETRY_DELAY_MS"})
    unsetenv(name);

  const std::string output = testing::read_file(*temp_ / "environment.txt");
  // 1: the command answered with its error; 124: the bound stopped it.
  EXPECT_EQ(WEXITSTATUS(exit_status), 1) << output;
  EXPECT_TRUE(
      output.ends_with("{\"error\":\"Ошибка загрузки: No data received for 300 milliseconds\"}\n"))
      << output;
  EXPECT_EQ(seen("stall").size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Download, TransferFaultTable,
                         ::testing::ValuesIn(testing::kTransferFaults),
                         [](const ::testing::TestParamInfo<testing::TransferFault>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace korvalis::install
