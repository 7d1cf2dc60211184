// Whole installations from ranges of a bundle with a manifest, against the development server's
// fault routes: what the server saw, the bytes it sent, and a folder equal to a full install of
// the bundle it ends with; or the full download where ranges do not serve, or the error, with
// nothing written, where the bundle is not what the answer vouches for.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/install/pipeline.hpp"
#include "core/install/unpack/zip_directory.hpp"
#include "tests/install/fault_outcome.hpp"
#include "tests/install/install_run.hpp"
#include "tests/install/minisign_tool.hpp"
#include "tests/install/ranged_bundles.hpp"
#include "tests/install/recording_sink.hpp"
#include "tests/install/test_server.hpp"
#include "tests/install/transfer_faults.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/dev_server/fault_routes.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::InstalledFiles;
using testing::ZipItem;

const std::string kNotSignedText =
    "Лаунчер не подписан разработчиком: подпись отсутствует или не подходит к этой версии";
const std::string kFetchingChanges = "Скачивание изменений...";
const std::string kCheckingInstalled = "Проверка установленных файлов...";

const std::vector<ZipItem> kOldItems = testing::edition_items('o');
const std::vector<ZipItem> kNewItems = testing::edition_items('n');
const std::string kOldBundle = testing::make_manifest_zip(kOldItems, "1.0.0");
const std::string kNewBundle = testing::make_manifest_zip(kNewItems, "2.0.0");

// The new edition with one resource's bytes changed on the server, its CRC-32 made to match
// them, while the manifest still names the published bytes.
std::string forged_bundle() {
  std::vector<ZipItem> items = kNewItems;
  const std::string manifest = testing::manifest_text(items, "2.0.0");
  items[4].data[100] ^= 1;
  items.push_back({"korvalis-manifest.json", manifest});
  return testing::make_zip(items);
}

const std::string kPlainBundle = testing::make_zip(kNewItems);

std::string unlisted_bundle() {
  std::vector<ZipItem> items = kNewItems;
  const std::string manifest = testing::manifest_text(items, "2.0.0", {items[6].name});
  items.push_back({"korvalis-manifest.json", manifest});
  return testing::make_zip(items);
}

enum class Before { Empty, OldEdition, NewEditionEdited, NewEdition };
enum class Way { Ranges, FullDownload, Fails };

// The server's settings beyond its bundle, and the build's trust.
// An installation against the loopback server's fault script, with waits of a test's length.
InstallConfig loopback_config(const testing::TestServer& server, const std::string& script) {
  return {.server_base_url = server.url("/faults/" + script),
          .extra_ca_file = server.ca_file(),
          .request_time_limit = 20s,
          .pause = 0ms,
          .stall_limit = 1s,
          .retry_wait = 10ms,
          .trust = {}};
}

struct ServerSetup {
  dev::FaultRoutes& routes;
  testing::MinisignTool& minisign;
  InstallConfig& config;
};

struct RangedRow {
  std::string name;
  std::string script;  // "manifest" and the words of the fault
  Before before;
  Way way;
  std::string error = {};  // Fails: how the error starts
  const std::string* bundle = &kNewBundle;
  const std::vector<ZipItem>* ends_with = &kNewItems;  // the installation it leaves
  std::function<void(ServerSetup&)> setup = {};
  std::size_t requests = 0;  // where set, the number of bundle requests
  std::size_t plans = 1;     // tails read without If-Range: one per plan
};

void PrintTo(const RangedRow& row, std::ostream* out) {
  *out << row.name;
}

const std::string kForgedBundle = forged_bundle();
const std::string kUnlistedBundle = unlisted_bundle();

void sign_manifest(ServerSetup& setup, const std::string& text, const std::string& comment) {
  setup.config.trust.public_keys = {setup.minisign.make_key("maker")};
  setup.routes.set_manifest_signature(setup.minisign.sign("maker", text, comment));
}

const std::string kNewManifest = testing::manifest_text(kNewItems, "2.0.0");

// clang-format off
const RangedRow kRows[] = {
    {"UpdateFetchesOnlyTheChangedEntries", "manifest", Before::OldEdition, Way::Ranges},
    {"FirstInstallThroughRanges", "manifest", Before::Empty, Way::Ranges},
    {"EditedInstalledFileIsRepaired", "manifest", Before::NewEditionEdited, Way::Ranges, {},
     &kNewBundle, &kNewItems, {}, 2},
    {"NothingChangedReadsOnlyTheTail", "manifest", Before::NewEdition, Way::Ranges, {},
     &kNewBundle, &kNewItems, {}, 1},
    {"CutRangeGoesOnFromItsLastByte", "manifest+drop-at-400000", Before::Empty, Way::Ranges},
    {"RangeIgnoredTakesTheFullDownload", "manifest+ignore-range", Before::OldEdition,
     Way::FullDownload},
    {"RangeRefusedTakesTheFullDownload", "manifest+range-refused", Before::OldEdition,
     Way::FullDownload},
    {"RangeNotImplementedTakesTheFullDownload", "manifest+range-501", Before::OldEdition,
     Way::FullDownload},
    {"OtherContentRangeTakesTheFullDownload", "manifest+wrong-offset", Before::OldEdition,
     Way::FullDownload},
    {"ManifestMissingAnEntryTakesTheFullDownload", "manifest", Before::OldEdition,
     Way::FullDownload, {}, &kUnlistedBundle},
    {"BundleWithoutManifestTakesTheFullDownload", "manifest", Before::OldEdition,
     Way::FullDownload, {}, &kPlainBundle, &kNewItems,
     [](ServerSetup& setup) { setup.routes.set_manifest_sha256(std::string(64, 'a')); }},
    // Old entries placed before the swap are planned against the new manifest like any other.
    {"BundleReplacedBetweenRangesEndsWithTheNewBundleWhole", "manifest+drop-at-400000+swap-at-2",
     Before::Empty, Way::Ranges, {}, &kOldBundle, &kNewItems,
     [](ServerSetup& setup) { setup.routes.set_next_bundle(kNewBundle, "2.0.0"); }, 0, 2},
    {"TamperedManifestHashWritesNothing", "manifest", Before::OldEdition, Way::Fails,
     testing::kDamagedText, &kNewBundle, &kOldItems,
     [](ServerSetup& setup) { setup.routes.set_manifest_sha256(std::string(64, 'a')); }, 2},
    {"ManifestSignedOverOtherDataWritesNothing", "manifest", Before::OldEdition, Way::Fails,
     kNotSignedText, &kNewBundle, &kOldItems,
     [](ServerSetup& setup) { sign_manifest(setup, kNewManifest + " ", "version:2.0.0"); }, 1},
    {"ManifestSignedForAnotherVersionWritesNothing", "manifest", Before::OldEdition, Way::Fails,
     kNotSignedText, &kNewBundle, &kOldItems,
     [](ServerSetup& setup) { sign_manifest(setup, kNewManifest, "version:1.0.0"); }, 0},
    {"SignedManifestServesWhereSignaturesAreRequired", "manifest", Before::OldEdition,
     Way::Ranges, {}, &kNewBundle, &kNewItems,
     [](ServerSetup& setup) {
       sign_manifest(setup, kNewManifest, "version:2.0.0");
       setup.config.trust.require_signature = true;
     }},
    {"ForgedEntryIsRefusedBySha256AndNeverInstalled", "manifest", Before::OldEdition, Way::Fails,
     testing::kDamagedText, &kForgedBundle, &kOldItems},
    {"DamagedEntryIsFetchedOnceMorePastCaches", "manifest+corrupt-once", Before::Empty,
     Way::Ranges},
};
// clang-format on

struct RangedCase : ::testing::TestWithParam<RangedRow> {
  static void SetUpTestSuite() {
    temp_ = new testing::TempFolder();
    programs_ = new testing::RecordingPrograms(temp_->path(), {"powershell"});
  }
  static void TearDownTestSuite() {
    programs_->starts(std::size(kRows));  // the registration stand-ins log after the runs
    delete programs_;
    delete temp_;
  }
  static inline testing::TempFolder* temp_ = nullptr;
  static inline testing::RecordingPrograms* programs_ = nullptr;
};

void lay_out(const fs::path& folder, Before before) {
  fs::create_directories(folder);
  InstalledFiles files;
  if (before == Before::OldEdition)
    files = testing::installed_files(kOldItems);
  if (before == Before::NewEdition || before == Before::NewEditionEdited)
    files = testing::installed_files(kNewItems);
  if (before == Before::NewEditionEdited)
    files.at(kNewItems[9].name)[10] ^= 1;
  for (const auto& [path, content] : files)
    testing::write_file(folder / path, content);
}

// The files below `folder` but the uninstaller, by path.
InstalledFiles files_in(const fs::path& folder) {
  InstalledFiles files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_regular_file() && path != "uninstall.exe")
      files[path] = testing::read_file(entry.path());
  }
  return files;
}

const std::regex kSingleRange("bytes=[0-9]+-[0-9]+");

std::uint64_t range_length(const std::string& range) {
  const std::size_t dash = range.find('-');
  return std::stoull(range.substr(dash + 1)) - std::stoull(range.substr(6, dash - 6)) + 1;
}

// The compressed bytes of the entries named, in `bundle`.
std::uint64_t compressed_bytes(const std::string& bundle, const std::vector<std::string>& names) {
  std::uint64_t bytes = 0;
  const auto records = read_zip_directory(bundle);
  for (const ZipEntryRecord& record : *records) {
    if (std::ranges::find(names, record.name) != names.end())
      bytes += record.compressed_size;
  }
  return bytes;
}

TEST_P(RangedCase, EndsAsTheRowSays) {
  const RangedRow& row = GetParam();
  const fs::path base = *temp_ / row.name;
  testing::TestServer server(base / "server");
  dev::FaultRoutes routes(server.stopping_flag(), *row.bundle,
                          row.bundle == &kOldBundle ? "1.0.0" : "2.0.0");
  testing::MinisignTool minisign(base / "keys");
  InstallConfig config = loopback_config(server, row.script);
  ServerSetup setup{routes, minisign, config};
  if (row.setup)
    row.setup(setup);
  routes.add_to(server.routes());
  server.start();
  config.server_base_url = server.url("/faults/" + row.script);
  const fs::path folder = base / "KORVALIS";
  lay_out(folder, row.before);
  const InstalledFiles before = files_in(folder);

  testing::RecordingSink events;
  const auto installed = start_installation(events, folder.string(), config);
  const auto seen = routes.seen(row.script);

  if (row.way == Way::Fails) {
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(row.error)) << installed.error();
  } else {
    ASSERT_TRUE(installed) << installed.error();
  }
  if (row.way == Way::Fails && row.bundle != &kForgedBundle) {
    EXPECT_EQ(files_in(folder), before) << "written before the checks";
  } else if (row.way == Way::Fails) {
    const std::string forged = kNewItems[4].name;
    EXPECT_EQ(files_in(folder).at(forged), testing::installed_files(kOldItems).at(forged));
  } else {
    EXPECT_TRUE(files_in(folder) == testing::installed_files(*row.ends_with))
        << "the folder is not a full install of the bundle";
  }
  if (row.requests > 0) {
    EXPECT_EQ(seen.size(), row.requests);
  }
  const bool whole_fetched =
      std::ranges::any_of(seen, [](const dev::SeenRequest& r) { return r.range.empty(); });
  EXPECT_EQ(whole_fetched, row.way == Way::FullDownload);
  if (row.way != Way::FullDownload) {
    std::size_t unguarded = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_TRUE(std::regex_match(seen[i].range, kSingleRange)) << seen[i].range;
      EXPECT_EQ(seen[i].accept_encoding, "identity");
      unguarded += seen[i].if_range.empty() ? 1 : 0;
    }
    // The first answer's ETag guards every later range of the same plan.
    if (!seen.empty()) {
      EXPECT_EQ(unguarded, row.plans);
    }
  }
  testing::expect_progress_back_only_on_restart(events.events());
  if (row.way == Way::Ranges) {
    // The installed files are compared, then only the rest is fetched, the bar below 95.
    std::vector<std::string> statuses;
    int highest_before_configuring = 0;
    for (const testing::RecordedEvent& event : events.events()) {
      if (event.name == kInstallStatusEvent)
        statuses.push_back(event.payload.get<std::string>());
      else if (std::ranges::find(statuses, "Настройка компонентов...") == statuses.end())
        highest_before_configuring = std::max(highest_before_configuring, event.payload.get<int>());
    }
    EXPECT_NE(std::ranges::find(statuses, kCheckingInstalled), statuses.end());
    EXPECT_EQ(std::ranges::find(statuses, kFetchingChanges) != statuses.end(), seen.size() > 1);
    EXPECT_EQ(std::ranges::find(statuses, testing::kUnpackingStatus), statuses.end());
    EXPECT_LE(highest_before_configuring, 94);
  }
  // A damaged entry is asked for once more past caches, and only it.
  const auto past_caches = std::ranges::count_if(
      seen, [](const dev::SeenRequest& r) { return r.cache_control == "no-cache"; });
  const bool damaged_entry = row.bundle == &kForgedBundle || row.script.ends_with("corrupt-once");
  EXPECT_EQ(past_caches, damaged_entry ? 1 : row.name.starts_with("Tampered") ? 1 : 0);
  if (row.script.find("drop-at-") != std::string::npos) {
    // The cut range went on from its last byte, under the same ETag.
    const auto resumed = std::ranges::find_if(
        seen, [](const dev::SeenRequest& r) { return r.range.starts_with("bytes=400000-"); });
    ASSERT_NE(resumed, seen.end());
    EXPECT_FALSE(resumed->if_range.empty());
  }
  if (row.name == "UpdateFetchesOnlyTheChangedEntries") {
    std::uint64_t served = 0;
    for (const dev::SeenRequest& request : seen)
      served += range_length(request.range);
    // The tail, the changed entries and the gaps merged with them, never the rest.
    const std::uint64_t changed = compressed_bytes(kNewBundle, testing::changed_in_new_edition());
    EXPECT_LE(served, (256u << 10) + changed + 2 * (64u << 10));
    EXPECT_LT(served, kNewBundle.size());
  }
}

// A server of its own for one bundle; the routes outlive it.
struct RangedServer {
  RangedServer(const fs::path& folder, const std::string& bundle, const std::string& version)
      : server(folder), routes(server.stopping_flag(), bundle, version) {
    routes.add_to(server.routes());
    server.start();
  }
  InstallConfig config(const std::string& script) const { return loopback_config(server, script); }
  testing::TestServer server;
  dev::FaultRoutes routes;
};

// More entries than the classic end record counts: the directory is longer than the tail, so
// a second range reads it; the entries the installation passes over cost nothing.
TEST_F(RangedCase, ReadsAZip64DirectoryOfMoreThan65535Entries) {
  std::vector<ZipItem> items = {{"korvalis_launcher.exe", "MZ zip64"},
                                {"resources/a.txt", "A", testing::ZipMethod::Deflate}};
  for (int i = 0; i < 65540; ++i)
    items.push_back({"docs/" + std::to_string(i), ""});
  items.push_back({"resources/z.txt", "Z"});
  const std::string bundle = testing::make_manifest_zip(items, "2.0.0", {.zip64_end = true});
  RangedServer server(*temp_ / "zip64-server", bundle, "2.0.0");
  const fs::path folder = *temp_ / "zip64";

  testing::RecordingSink events;
  const auto installed = start_installation(events, folder.string(), server.config("manifest"));

  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(files_in(folder) == testing::installed_files(items));
  const auto seen = server.routes.seen("manifest");
  // The tail; the directory and manifest before it, z.txt with them; the launcher and a.txt.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[1].range.ends_with("-" + std::to_string(bundle.size() - (256 << 10) - 1)));
  EXPECT_EQ(seen[2].range, "bytes=0-106");
}

// A run killed half way leaves whole files; the next one fetches only the entries from the one
// the kill cut, and leaves no temporary.
TEST_F(RangedCase, RerunAfterAKillFetchesOnlyTheRest) {
  if (!KORVALIS_INVOKE_READS_ENVIRONMENT)
    GTEST_SKIP() << "korvalis-invoke of this build ignores KORVALIS_SERVER_URL";
  const auto records = read_zip_directory(kNewBundle);
  const std::uint64_t half = kNewBundle.size() / 2;
  const std::string script = "manifest+stall-at-" + std::to_string(half);
  RangedServer server(*temp_ / "kill-server", kNewBundle, "2.0.0");
  const fs::path folder = *temp_ / "killed";
  setenv("KORVALIS_SERVER_URL", server.server.url("/faults/" + script).c_str(), 1);
  setenv("KORVALIS_CA_FILE", server.server.ca_file().c_str(), 1);
  {
    testing::InstallRun run(folder);
    ASSERT_TRUE(run.wait_for(kFetchingChanges));
    // The body stops at the half; what came before it is decoded and moved meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.routes.seen(script).size() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    run.kill_now();
  }
  unsetenv("KORVALIS_SERVER_URL");
  unsetenv("KORVALIS_CA_FILE");
  const InstalledFiles expected = testing::installed_files(kNewItems);
  std::uint64_t first_cut = kNewBundle.size();  // where the entry the kill cut begins
  const InstalledFiles left = files_in(folder);
  for (const ZipEntryRecord& record : *records) {
    const auto kept = left.find(record.name);
    if (kept != left.end()) {
      EXPECT_TRUE(kept->second == expected.at(record.name)) << record.name << " is cut";
    } else if (expected.contains(record.name)) {
      first_cut = std::min(first_cut, record.local_header_offset);
    }
  }
  ASSERT_LT(first_cut, half);

  testing::RecordingSink events;
  const auto installed = start_installation(events, folder.string(), server.config("manifest"));

  ASSERT_TRUE(installed) << installed.error();
  InstalledFiles after = files_in(folder);
  EXPECT_TRUE(after == expected) << "not a full install, or temporaries left";
  const auto seen = server.routes.seen("manifest");
  ASSERT_GE(seen.size(), 2u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const std::uint64_t start = std::stoull(seen[i].range.substr(6));
    EXPECT_GE(start, first_cut) << seen[i].range << ": asks for what the killed run placed";
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangedCase, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RangedRow>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace korvalis::install
