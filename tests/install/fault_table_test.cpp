// Whole installations against a loopback server that misbehaves, one fault per row: the error
// the page shows, no success claimed, and what the folder holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "core/install/pipeline.hpp"
#include "tests/install/fault_conditions.hpp"
#include "tests/install/fault_outcome.hpp"
#include "tests/install/maker_server.hpp"
#include "tests/install/recording_sink.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeMakerServer;
using testing::RecordedEvent;

constexpr std::size_t kLauncherSize = 256 * 1024;
constexpr std::uint64_t kFileSizeLimit = 64 * 1024;

// Stored, so that the launcher takes its full size on disk and in transfer.
const std::string kBundle =
    testing::make_zip({{"korvalis_launcher.exe", "MZ" + std::string(kLauncherSize - 2, 'x')},
                       {"resources/a.png", "A"}});

// One run: the server, the settings and folder it installs with, and whatever holds the fault.
struct FaultRun {
  FaultRun(FakeMakerServer& server, fs::path target)
      : maker(server), config(server.config()), folder(std::move(target)) {}

  FakeMakerServer& maker;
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

// A bundle handler that sends `announced` as the length and stops after `sent` bytes; a
// `sent` beyond `announced` writes more than it announced.
testing::FakeMakerServer::BundleHandler send_part(std::size_t announced, std::size_t sent) {
  return [announced, sent](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(announced, "application/zip",
                                  [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset > 0)
                                      return false;  // drops the connection
                                    return sink.write(kBundle.data(), sent);
                                  });
  };
}

std::optional<std::string> cut_chunked_body(FaultRun& run) {
  run.maker.serve_with([](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/zip", [](std::size_t offset, httplib::DataSink& sink) {
          if (offset > 0)
            return false;  // no final chunk: the connection just ends
          return sink.write(kBundle.data(), kBundle.size() / 2);
        });
  });
  return std::nullopt;
}

std::optional<std::string> stall_mid_body(FaultRun& run) {
  const testing::TestServer& server = run.maker.server();
  run.maker.serve_with([&server](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        kBundle.size(), "application/zip",
        [&server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset > 0) {
            testing::wait_unless_stopping(server, 60s);
            return false;
          }
          return sink.write(kBundle.data(), kBundle.size() / 4);
        });
  });
  run.config.request_time_limit = 1s;
  return std::nullopt;
}

std::optional<std::string> redirect_to_http(FaultRun& run) {
  std::string plain = run.maker.server().url("/launcher/launcher-bundle.zip");
  plain.replace(0, 5, "http");
  run.maker.serve_with([plain](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain);
  });
  return std::nullopt;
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
const std::size_t kHalf = kBundle.size() / 2;

std::optional<std::string> send_half_of_announced(FaultRun& run) {
  run.maker.serve_with(send_part(kBundle.size(), kHalf));
  return std::nullopt;
}

// The announced length frames the body: what follows it is no part of the bundle.
std::optional<std::string> send_more_than_announced(FaultRun& run) {
  run.maker.serve_with(send_part(kHalf, kBundle.size()));
  return std::nullopt;
}

std::optional<std::string> trust_nothing_extra(FaultRun& run) {
  run.config.extra_ca_file.reset();
  return std::nullopt;
}

std::optional<std::string> unresolvable_server(FaultRun& run) {
  run.config.server_base_url = "https://korvalis-maker.invalid";
  return std::nullopt;
}

const Fault kFaults[] = {
    {"ConnectionDroppedMidBody", cut_chunked_body, "Ошибка загрузки: ", kDownloading, {}},
    {"BodyShorterThanAnnounced", send_half_of_announced, "Ошибка загрузки: ", kDownloading, {}},
    {"BodyLongerThanAnnounced", send_more_than_announced, "Ошибка чтения архива: ", kUnpacking, {}},
    {"StallPastTheTimeLimit", stall_mid_body, "Ошибка загрузки: ", kDownloading, {}},
    {"UntrustedCertificate",
     trust_nothing_extra,
     "Ошибка загрузки лаунчера: ",
     kRequestingUnversioned,
     {}},
    {"RedirectToHttp", redirect_to_http, "Ошибка загрузки лаунчера: ", kRequesting, {}},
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
  }
  static void TearDownTestSuite() {
    programs_->starts(std::size(kFaults));  // the registration stand-ins log after the runs
    delete maker_;
    delete programs_;
    delete temp_;
  }

  static inline testing::TempFolder* temp_ = nullptr;
  static inline testing::RecordingPrograms* programs_ = nullptr;
  static inline FakeMakerServer* maker_ = nullptr;
};

TEST_P(FaultTable, EndsTheRunWithItsErrorAndLeavesTheFolderAsItStood) {
  const Fault& fault = GetParam();
  maker_->serve(kBundle);
  FaultRun run(*maker_, *temp_ / fault.name);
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

}  // namespace
}  // namespace korvalis::install
